/*
 * Scans a buffer once for two byte values and writes a pair of 64-bit masks per 64-byte group.
 * Whole groups are compared 16 bytes at a time with SSE2 and their four partial masks joined; a
 * plain loop builds the masks of a shorter last group. The input is only read.
 */
#include "platform/separators.h"

#include <emmintrin.h>

namespace vardeko {

namespace {

// Bits 16 * `part` to 16 * `part` + 15: the 16 bytes at `bytes` that are
// `wanted`.
std::uint64_t mask_of(__m128i bytes, __m128i wanted, int part) {
    return std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)))} << (16 * part);
}

}  // namespace

void find_in_groups(const char* bytes, std::size_t size, char first, char second, std::uint64_t* firsts,
                    std::uint64_t* seconds) {
    // The wanted byte is repeated in all 16 lanes, so one comparison tests 16 input bytes.
    const __m128i wanted_first = _mm_set1_epi8(first);
    const __m128i wanted_second = _mm_set1_epi8(second);
    const std::size_t whole = size / MASKED_GROUP;
    for (std::size_t group = 0; group < whole; ++group) {
        const auto* const start = reinterpret_cast<const __m128i*>(bytes + group * MASKED_GROUP);
        // Unaligned loads, so `bytes` may start at any address.
        const __m128i part0 = _mm_loadu_si128(start);
        const __m128i part1 = _mm_loadu_si128(start + 1);
        const __m128i part2 = _mm_loadu_si128(start + 2);
        const __m128i part3 = _mm_loadu_si128(start + 3);
        firsts[group] = mask_of(part0, wanted_first, 0) | mask_of(part1, wanted_first, 1) |
                        mask_of(part2, wanted_first, 2) | mask_of(part3, wanted_first, 3);
        seconds[group] = mask_of(part0, wanted_second, 0) | mask_of(part1, wanted_second, 1) |
                         mask_of(part2, wanted_second, 2) | mask_of(part3, wanted_second, 3);
    }
    // The last bytes, fewer than a group.
    if (whole * MASKED_GROUP < size) {
        // Starting from zero keeps the bits past `size` clear: with `size` 70, bytes 64 to 69 can
        // set only bits 0 to 5 of entry 1. When `size` is a multiple of 64, no further entry is
        // written.
        std::uint64_t found_first = 0;
        std::uint64_t found_second = 0;
        for (std::size_t i = 0; whole * MASKED_GROUP + i < size; ++i) {
            found_first |= std::uint64_t{bytes[whole * MASKED_GROUP + i] == first} << i;
            found_second |= std::uint64_t{bytes[whole * MASKED_GROUP + i] == second} << i;
        }
        firsts[whole] = found_first;
        seconds[whole] = found_second;
    }
}

}  // namespace vardeko
