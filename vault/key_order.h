#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// The readers check that a file's keys ascend strictly, a million times
// for a large vault: as one number, the first eight bytes nearly always
// decide.

namespace vardeko {

// The first eight bytes at `at` as one number that orders as the bytes
// do; where fewer than eight are `available`, the others count as zero.
inline std::uint64_t first_eight(const char* at, std::size_t available) {
    std::uint64_t word = 0;
    // A copy of a fixed size is one load; only the file's last bytes need
    // the other.
    if (available >= sizeof word) {
        std::memcpy(&word, at, sizeof word);
    } else {
        std::memcpy(&word, at, available);
    }
    if constexpr (std::endian::native == std::endian::little) {
        word = __builtin_bswap64(word);
    }
    return word;
}

// `before < after` as ByteOrder has it.
inline bool key_precedes(std::string_view before, std::string_view after) {
    if (before.size() >= 8 && after.size() >= 8) {
        const std::uint64_t first = first_eight(before.data(), 8);
        const std::uint64_t second = first_eight(after.data(), 8);
        if (first != second) {
            return first < second;
        }
    }
    return before < after;
}

// The same, given first_eight of the bytes where each key starts, which
// may run on past its end into whatever follows it: the first of those
// bytes that differs decides when it lies inside both keys, and only
// otherwise (eight bytes alike, or a key that ends before they differ)
// are the keys compared whole.
inline bool key_precedes(std::string_view before, std::uint64_t before_word, std::string_view after,
                         std::uint64_t after_word) {
    if (const std::uint64_t differ = before_word ^ after_word; differ != 0) {
        const auto alike = static_cast<std::size_t>(std::countl_zero(differ)) / 8;
        if (alike < before.size() && alike < after.size()) {
            return before_word < after_word;
        }
    }
    return before < after;
}

}  // namespace vardeko
