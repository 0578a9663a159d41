// Every allocation of the benchmark carries its size in front, so the live
// and peak byte counts are exact whatever the allocator underneath does.

#include "heap_count.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};
constexpr std::size_t HEADER = alignof(std::max_align_t);

void* counted_allocate(std::size_t size) {
    void* block = std::malloc(size + HEADER);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    *static_cast<std::size_t*>(block) = size;
    const std::size_t now = live_bytes.fetch_add(size) + size;
    std::size_t peak = peak_bytes.load();
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
    }
    return static_cast<char*>(block) + HEADER;
}

void counted_release(void* memory) {
    if (memory == nullptr) {
        return;
    }
    void* block = static_cast<char*>(memory) - HEADER;
    live_bytes.fetch_sub(*static_cast<std::size_t*>(block));
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) {
    return counted_allocate(size);
}
void* operator new[](std::size_t size) {
    return counted_allocate(size);
}
void operator delete(void* memory) noexcept {
    counted_release(memory);
}
void operator delete[](void* memory) noexcept {
    counted_release(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    counted_release(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    counted_release(memory);
}

std::size_t heap_live_bytes() {
    return live_bytes.load();
}

std::size_t heap_peak_bytes() {
    return peak_bytes.load();
}

void reset_heap_peak(std::size_t bytes) {
    peak_bytes.store(bytes);
}
