#pragma once

#include <cstddef>
#include <cstdint>

// Where a byte is among many, as bit masks of 64 bytes each: walking a
// large vault's records reads these instead of searching for each record's
// separators. Chosen by the build: SSE2 on x86-64, which always has it,
// plain loops elsewhere.

namespace vardeko {

inline constexpr std::size_t MASKED_GROUP = 64;

// For each group of 64 of the `size` bytes (the last one maybe shorter),
// bit i of its mask is set where byte i of the group is `wanted`; none past
// `size`.
void find_in_groups(const char* bytes, std::size_t size, char wanted, std::uint64_t* masks);

}  // namespace vardeko
