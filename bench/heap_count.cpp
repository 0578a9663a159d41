// Every allocation of the benchmark carries its size in front, so the live
// and peak byte counts are exact whatever the allocator underneath does.
// Large blocks that vardeko maps pages for itself are counted as they are
// mapped and unmapped.

#include "heap_count.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/memory_lock.h"

namespace {

std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};
constexpr std::size_t HEADER = alignof(std::max_align_t);

void count_more(std::size_t size) {
    const std::size_t now = live_bytes.fetch_add(size) + size;
    std::size_t peak = peak_bytes.load();
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
    }
}

void count_mapped(const void*, std::ptrdiff_t bytes) {
    if (bytes >= 0) {
        count_more(static_cast<std::size_t>(bytes));
    } else {
        live_bytes.fetch_sub(static_cast<std::size_t>(-bytes));
    }
}

// Before main: every block of the benchmark is counted.
[[maybe_unused]] const bool observing = [] {
    vardeko::observe_blocks(count_mapped);
    return true;
}();

void* counted_allocate(std::size_t size) {
    void* block = std::malloc(size + HEADER);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    *static_cast<std::size_t*>(block) = size;
    count_more(size);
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
