#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

// The readers check that a file's keys ascend strictly, a million times
// for a large vault: as one number, the first eight bytes nearly always
// decide.

namespace vardeko {

// `before < after` as ByteOrder has it.
inline bool key_precedes(std::string_view before, std::string_view after) {
    if (before.size() >= 8 && after.size() >= 8) {
        std::uint64_t first = 0;
        std::uint64_t second = 0;
        std::memcpy(&first, before.data(), sizeof first);
        std::memcpy(&second, after.data(), sizeof second);
        if constexpr (std::endian::native == std::endian::little) {
            first = __builtin_bswap64(first);
            second = __builtin_bswap64(second);
        }
        if (first != second) {
            return first < second;
        }
    }
    return before < after;
}

}  // namespace vardeko
