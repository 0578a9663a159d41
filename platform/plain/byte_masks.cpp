/*
 * XORs a buffer with a pad in place and, in the same pass, records per group where two chosen
 * bytes occur in the result, plus its lowest and highest byte.
 */
#include "platform/byte_masks.h"

#include <algorithm>

namespace vardeko {

ByteRange xor_and_mask(char* bytes, const char* pad, std::size_t size, char first, char second, GroupMasks* masks) {
    ByteRange range;
    for (std::size_t group = 0; group * MASKED_GROUP < size; ++group) {
        GroupMasks found;
        const std::size_t start = group * MASKED_GROUP;
        for (std::size_t i = 0; i < MASKED_GROUP && start + i < size; ++i) {
            const char byte = static_cast<char>(bytes[start + i] ^ pad[start + i]);
            bytes[start + i] = byte;
            found.firsts |= std::uint64_t{byte == first} << i;
            found.seconds |= std::uint64_t{byte == second} << i;
            // Ranked as unsigned, so 0x80 counts as above 0x7f even where char is signed.
            range.least = std::min(range.least, static_cast<unsigned char>(byte));
            range.greatest = std::max(range.greatest, static_cast<unsigned char>(byte));
        }
        masks[group] = found;
    }
    return range;
}

}  // namespace vardeko
