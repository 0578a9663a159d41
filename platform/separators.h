#pragma once

#include <cstddef>
#include <cstdint>

// Where two bytes are among many, as bit masks of 64 bytes each: walking a
// large vault's records reads these instead of searching for each record's
// separators. Chosen by the build: SSE2 on x86-64, which always has it,
// plain loops elsewhere.

namespace vardeko {

inline constexpr std::size_t MASKED_GROUP = 64;

// For each group of 64 of the `size` bytes (the last one maybe shorter),
// bit i of its mask in `firsts` is set where byte i of the group is
// `first`, and in `seconds` where it is `second`; none past `size`.
void find_in_groups(const char* bytes, std::size_t size, char first, char second, std::uint64_t* firsts,
                    std::uint64_t* seconds);

}  // namespace vardeko
