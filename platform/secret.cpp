#include "platform/secret.h"

#include <cstring>

namespace vardeko {

namespace {

// Called through a volatile pointer, memset cannot be recognised as a
// store to memory that is about to be freed, so it is never dropped.
void* (*volatile const wipe)(void*, int, std::size_t) = std::memset;

}  // namespace

void wipe_memory(void* memory, std::size_t size) {
    wipe(memory, 0, size);
}

}  // namespace vardeko
