/*
 * XORs a buffer with a pad in place and, in the same pass, marks where two chosen bytes occur in
 * the result and tracks its least and greatest byte. Whole 64-byte groups go through SSE2
 * registers, 16 bytes at a time; a scalar loop takes the remainder and widens the same range. Both
 * fill one mask entry per group.
 */
#include "platform/byte_masks.h"

#include <emmintrin.h>

#include <algorithm>

namespace vardeko {

namespace {

// Bits 16 * `part` to 16 * `part` + 15: the 16 bytes at `bytes` that are
// `wanted`.
std::uint64_t mask_of(__m128i bytes, __m128i wanted, int part) {
    // Widened to 64 bits before the shift, since part 3 moves its bits up by 48. A match at byte 5
    // of part 2 sets bit 37.
    return std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)))} << (16 * part);
}

// The least or the greatest of 16 bytes.
unsigned char least_of(__m128i bytes) {
    // Each step folds the upper half of the candidates onto the lower: 16, 8, 4, 2, 1. The zeros
    // shifted in reach only bytes that later steps ignore.
    bytes = _mm_min_epu8(bytes, _mm_srli_si128(bytes, 8));
    bytes = _mm_min_epu8(bytes, _mm_srli_si128(bytes, 4));
    bytes = _mm_min_epu8(bytes, _mm_srli_si128(bytes, 2));
    bytes = _mm_min_epu8(bytes, _mm_srli_si128(bytes, 1));
    return static_cast<unsigned char>(_mm_cvtsi128_si32(bytes));
}

unsigned char greatest_of(__m128i bytes) {
    bytes = _mm_max_epu8(bytes, _mm_srli_si128(bytes, 8));
    bytes = _mm_max_epu8(bytes, _mm_srli_si128(bytes, 4));
    bytes = _mm_max_epu8(bytes, _mm_srli_si128(bytes, 2));
    bytes = _mm_max_epu8(bytes, _mm_srli_si128(bytes, 1));
    return static_cast<unsigned char>(_mm_cvtsi128_si32(bytes));
}

}  // namespace

ByteRange xor_and_mask(char* bytes, const char* pad, std::size_t size, char first, char second, GroupMasks* masks) {
    const __m128i wanted_first = _mm_set1_epi8(first);
    const __m128i wanted_second = _mm_set1_epi8(second);
    // With `size` 0 these starting values are returned as they stand, least 255 above greatest 0,
    // and no mask is written.
    __m128i least = _mm_set1_epi8(static_cast<char>(0xff));
    __m128i greatest = _mm_setzero_si128();
    const std::size_t whole = size / MASKED_GROUP;
    for (std::size_t group = 0; group < whole; ++group) {
        auto* const at = reinterpret_cast<__m128i*>(bytes + group * MASKED_GROUP);
        const auto* const key = reinterpret_cast<const __m128i*>(pad + group * MASKED_GROUP);
        GroupMasks found;
        for (int part = 0; part < 4; ++part) {
            const __m128i plain = _mm_xor_si128(_mm_loadu_si128(at + part), _mm_loadu_si128(key + part));
            _mm_storeu_si128(at + part, plain);
            found.firsts |= mask_of(plain, wanted_first, part);
            found.seconds |= mask_of(plain, wanted_second, part);
            least = _mm_min_epu8(least, plain);
            greatest = _mm_max_epu8(greatest, plain);
        }
        masks[group] = found;
    }
    ByteRange range{least_of(least), greatest_of(greatest)};
    // The last bytes, fewer than a group.
    if (const std::size_t start = whole * MASKED_GROUP; start < size) {
        // For `size` 150 this covers bytes 128 to 149 as bits 0 to 21 of masks[2], so `masks`
        // needs size / 64 entries, rounded up.
        GroupMasks found;
        for (std::size_t i = 0; start + i < size; ++i) {
            const char byte = static_cast<char>(bytes[start + i] ^ pad[start + i]);
            bytes[start + i] = byte;
            found.firsts |= std::uint64_t{byte == first} << i;
            found.seconds |= std::uint64_t{byte == second} << i;
            range.least = std::min(range.least, static_cast<unsigned char>(byte));
            range.greatest = std::max(range.greatest, static_cast<unsigned char>(byte));
        }
        masks[whole] = found;
    }
    return range;
}

}  // namespace vardeko
