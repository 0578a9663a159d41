#include "platform/separators.h"

#include <emmintrin.h>

namespace vardeko {

void find_in_groups(const char* bytes, std::size_t size, char wanted, std::uint64_t* masks) {
    const __m128i pattern = _mm_set1_epi8(wanted);
    const std::size_t whole = size / MASKED_GROUP;
    for (std::size_t group = 0; group < whole; ++group) {
        const char* const start = bytes + group * MASKED_GROUP;
        std::uint64_t found = 0;
        for (int part = 0; part < 4; ++part) {
            const __m128i loaded = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start + 16 * part));
            const auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(loaded, pattern)));
            found |= std::uint64_t{bits} << (16 * part);
        }
        masks[group] = found;
    }
    // The last bytes, fewer than a group.
    if (whole * MASKED_GROUP < size) {
        std::uint64_t found = 0;
        for (std::size_t i = 0; whole * MASKED_GROUP + i < size; ++i) {
            found |= std::uint64_t{bytes[whole * MASKED_GROUP + i] == wanted} << i;
        }
        masks[whole] = found;
    }
}

}  // namespace vardeko
