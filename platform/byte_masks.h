#pragma once

#include <cstddef>
#include <cstdint>

// Deciphering a legacy vault's bytes and finding its separators in the
// same pass, while each piece is in the cache: walking a large vault's
// records then reads bit masks instead of searching for each record's
// separators. Chosen by the build: SSE2 on x86-64, which always has it,
// plain loops elsewhere.

namespace vardeko {

inline constexpr std::size_t MASKED_GROUP = 64;

// Where two bytes are in a group of 64: bit i is set where byte i is the
// one looked for.
struct GroupMasks {
    std::uint64_t firsts = 0;
    std::uint64_t seconds = 0;
};

// The least and the greatest of the deciphered bytes (as unsigned values):
// whether all are printable ASCII, and whether any is a space, the least
// of those, tell from these two.
struct ByteRange {
    unsigned char least = 0xff;
    unsigned char greatest = 0;
};

// XORs the `size` bytes at `bytes` in place with as many bytes of `pad`,
// and gives for each group of 64 of the deciphered bytes (the last maybe
// shorter) where `first` and `second` are, in `masks` (none past `size`).
ByteRange xor_and_mask(char* bytes, const char* pad, std::size_t size, char first, char second, GroupMasks* masks);

}  // namespace vardeko
