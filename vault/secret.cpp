#include "vault/secret.h"

void wipe_memory(void* memory, std::size_t size) {
    // Stores through a volatile pointer count as observable behaviour, so
    // they survive even though nothing reads the memory again.
    volatile unsigned char* byte = static_cast<volatile unsigned char*>(memory);
    for (std::size_t i = 0; i < size; ++i) {
        byte[i] = 0;
    }
}
