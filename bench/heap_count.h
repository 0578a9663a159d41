#pragma once

// The heap the benchmark's process holds, counted by its own operator new
// and delete (heap_count.cpp).

#include <cstddef>

std::size_t heap_live_bytes();
std::size_t heap_peak_bytes();
// The peak starts again from `bytes`.
void reset_heap_peak(std::size_t bytes);
