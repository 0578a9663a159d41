#pragma once

#include <cstddef>
#include <memory>
#include <cstdint>
#include <new>

#include "platform/memory_lock.h"

namespace vardeko {

// Hands out large blocks in pages of their own (map_block) and the rest as
// std::allocator does: the index of a million entries is faulted in a few
// huge pages at a time.
template <typename T>
struct BlockAllocator {
    using value_type = T;

    BlockAllocator() noexcept = default;
    template <typename U>
    BlockAllocator(const BlockAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        if (count < LARGE_BLOCK / sizeof(T)) {
            return std::allocator<T>().allocate(count);
        }
        void* const block = count > SIZE_MAX / sizeof(T) ? nullptr : map_block(count * sizeof(T));
        if (block == nullptr) {
            throw std::bad_alloc();
        }
        return static_cast<T*>(block);
    }

    void deallocate(T* memory, std::size_t count) noexcept {
        if (count < LARGE_BLOCK / sizeof(T)) {
            std::allocator<T>().deallocate(memory, count);
            return;
        }
        unmap_block(memory, count * sizeof(T));
    }

    template <typename U>
    bool operator==(const BlockAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace vardeko
