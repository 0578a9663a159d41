#pragma once

// Keeping secrets out of swap: whole pages are what the system locks.

#include <cstddef>

namespace vardeko {

// Keeps the pages that [memory, memory + size) touches in memory (out of
// swap) where the system's limits allow; when they do not, nothing
// happens. Each call is undone by unlock_in_memory with the same range; a
// page that several ranges share stays locked until the last is undone.
void lock_in_memory(const void* memory, std::size_t size);
void unlock_in_memory(const void* memory, std::size_t size);

// What each system provides for it.
std::size_t memory_page_size();
// False when the system refused (a limit reached, no right to lock).
bool lock_pages(const void* start, std::size_t size);
void unlock_pages(const void* start, std::size_t size);

}  // namespace vardeko
