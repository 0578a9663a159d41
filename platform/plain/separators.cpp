/*
 * Marks where two chosen bytes occur in an unchanged buffer, as one word per group in two parallel
 * arrays.
 */
#include "platform/separators.h"

namespace vardeko {

void find_in_groups(const char* bytes, std::size_t size, char first, char second, std::uint64_t* firsts,
                    std::uint64_t* seconds) {
    for (std::size_t group = 0; group * MASKED_GROUP < size; ++group) {
        std::uint64_t found_first = 0;
        std::uint64_t found_second = 0;
        const std::size_t start = group * MASKED_GROUP;
        for (std::size_t i = 0; i < MASKED_GROUP && start + i < size; ++i) {
            // Bit i stands for byte start + i: a match at i = 3 adds 8.
            found_first |= std::uint64_t{bytes[start + i] == first} << i;
            found_second |= std::uint64_t{bytes[start + i] == second} << i;
        }
        firsts[group] = found_first;
        seconds[group] = found_second;
    }
}

}  // namespace vardeko
