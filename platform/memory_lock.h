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

// Blocks at least this large get pages of their own (map_block).
inline constexpr std::size_t LARGE_BLOCK = 1024 * 1024;

// A block of `size` bytes in whole pages that no other block shares, so
// that locking them needs no count, in the largest pages the system hands
// out for it: a million-entry vault then costs a few dozen page faults, not
// tens of thousands, and locking it as few. Null when refused. Undone by
// unmap_block with the same size, which also unlocks it.
void* map_block(std::size_t size);
void unmap_block(void* memory, std::size_t size);

// Told of every block mapped (a positive size) and of every block about to
// be unmapped (negative), for a benchmark that counts memory as the heap's
// own counts miss these, and for tests that look at a block's last bytes.
using BlockObserver = void (*)(const void* block, std::ptrdiff_t bytes);
void observe_blocks(BlockObserver observer);

// What each system provides for map_block.
void* map_pages(std::size_t size);
void unmap_pages(void* memory, std::size_t size);

}  // namespace vardeko
