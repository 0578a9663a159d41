#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/memory_lock.h"

namespace vardeko {

// Overwrites memory in a way the compiler may not drop as a dead store.
void wipe_memory(void* memory, std::size_t size);

// Hands out memory as `Upstream` does and overwrites it before giving it
// back, so that passwords and decrypted vault bytes do not linger in freed
// heap blocks. Short strings live inside their owner (a map node, another
// heap block), which is wiped the same way when it is released. While it
// is handed out, the memory is kept out of swap where the system allows.
template <typename T, typename Upstream = std::allocator<T>>
struct WipingAllocator {
    using value_type = T;
    template <typename U>
    struct rebind {
        using other = WipingAllocator<U, typename std::allocator_traits<Upstream>::template rebind_alloc<U>>;
    };

    WipingAllocator() noexcept = default;
    template <typename U, typename UpstreamU>
    WipingAllocator(const WipingAllocator<U, UpstreamU>&) noexcept {}

    T* allocate(std::size_t count) {
        if (takes_own_pages(count)) {
            void* const block = map_block(count * sizeof(T));
            if (block == nullptr) {
                throw std::bad_alloc();
            }
            lock_pages(block, count * sizeof(T));
            return static_cast<T*>(block);
        }
        Upstream upstream;
        T* const memory = std::allocator_traits<Upstream>::allocate(upstream, count);
        try {
            lock_in_memory(memory, count * sizeof(T));
        } catch (...) {
            std::allocator_traits<Upstream>::deallocate(upstream, memory, count);
            throw;
        }
        return memory;
    }

    void deallocate(T* memory, std::size_t count) noexcept {
        wipe_memory(memory, count * sizeof(T));
        if (takes_own_pages(count)) {
            unmap_block(memory, count * sizeof(T));
            return;
        }
        unlock_in_memory(memory, count * sizeof(T));
        Upstream upstream;
        std::allocator_traits<Upstream>::deallocate(upstream, memory, count);
    }

    template <typename U, typename UpstreamU>
    bool operator==(const WipingAllocator<U, UpstreamU>&) const noexcept {
        return true;
    }

private:
    // A decrypted vault, mostly: pages of its own are cheaper to fault in,
    // lock and give back. A test's own upstream sees every block.
    static bool takes_own_pages(std::size_t count) noexcept {
        return std::is_same_v<Upstream, std::allocator<T>> && count >= LARGE_BLOCK / sizeof(T);
    }
};

// A password, a master password or decrypted vault bytes.
using Secret = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

// What to reserve for a secret built a byte at a time: past the length a
// string keeps inside itself, so that it lives in one wiped heap block from
// its first byte on rather than being copied around the stack.
inline constexpr std::size_t SECRET_RESERVE = 64;

// Orders keys by unsigned byte value, a proper prefix first, and lets plain
// strings look keys up.
struct ByteOrder {
    using is_transparent = void;
    bool operator()(std::string_view left, std::string_view right) const noexcept {
        return left < right;
    }
};

}  // namespace vardeko
