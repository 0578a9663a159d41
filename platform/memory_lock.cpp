#include "platform/memory_lock.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace vardeko {

namespace {

// How many locked ranges touch each page: the system's own lock does not
// count, so unlocking one block would release a page another still holds.
struct LockedPages {
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, std::size_t> ranges;
};

LockedPages& locked_pages() {
    // Never destroyed: secrets in static storage may be freed after it.
    static LockedPages* const pages = new LockedPages;
    return *pages;
}

// Calls `act` once for each run of consecutive pages of the range for
// which `counts` (given the page's count, which it may change) says so.
template <typename Count, typename Act>
void for_page_runs(const void* memory, std::size_t size, Count counts, Act act) {
    const std::uintptr_t page = memory_page_size();
    const auto address = reinterpret_cast<std::uintptr_t>(memory);
    const std::uintptr_t first = address / page * page;
    const std::uintptr_t last = (address + size - 1) / page * page;
    std::uintptr_t run = 0;
    std::size_t run_size = 0;
    for (std::uintptr_t at = first;; at += page) {
        if (counts(at)) {
            run = run_size == 0 ? at : run;
            run_size += page;
        } else if (run_size > 0) {
            act(reinterpret_cast<const void*>(run), run_size);
            run_size = 0;
        }
        if (at == last) {
            break;
        }
    }
    if (run_size > 0) {
        act(reinterpret_cast<const void*>(run), run_size);
    }
}

}  // namespace

void lock_in_memory(const void* memory, std::size_t size) {
    if (size == 0) {
        return;
    }
    LockedPages& pages = locked_pages();
    const std::lock_guard<std::mutex> hold(pages.mutex);
    for_page_runs(
        memory, size, [&pages](std::uintptr_t page) { return ++pages.ranges[page] == 1; },
        [](const void* start, std::size_t run_size) { lock_pages(start, run_size); });
}

void unlock_in_memory(const void* memory, std::size_t size) {
    if (size == 0) {
        return;
    }
    LockedPages& pages = locked_pages();
    const std::lock_guard<std::mutex> hold(pages.mutex);
    for_page_runs(
        memory, size,
        [&pages](std::uintptr_t page) {
            const auto found = pages.ranges.find(page);
            if (found == pages.ranges.end() || --found->second > 0) {
                return false;
            }
            pages.ranges.erase(found);
            return true;
        },
        [](const void* start, std::size_t run_size) { unlock_pages(start, run_size); });
}

namespace {

std::atomic<BlockObserver> block_observer{nullptr};

}  // namespace

void* map_block(std::size_t size) {
    void* const block = map_pages(size);
    if (const BlockObserver observer = block_observer.load(); block != nullptr && observer != nullptr) {
        observer(block, static_cast<std::ptrdiff_t>(size));
    }
    return block;
}

void unmap_block(void* memory, std::size_t size) {
    if (const BlockObserver observer = block_observer.load(); observer != nullptr) {
        observer(memory, -static_cast<std::ptrdiff_t>(size));
    }
    unmap_pages(memory, size);
}

void observe_blocks(BlockObserver observer) {
    block_observer.store(observer);
}

}  // namespace vardeko
