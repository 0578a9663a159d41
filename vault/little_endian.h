/*
 * Moves unsigned integers to and from raw bytes one byte at a time, lowest first, so the machine's
 * own byte order and alignment play no part. The caller makes sure the bytes exist.
 */
#pragma once

// Integers as the sealed format stores them: unsigned, little-endian.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vardeko {

inline std::uint32_t read_u32(std::string_view bytes, std::size_t at) {
    const auto byte = [&bytes, at](std::size_t i) {
        // Through unsigned char first: a negative char would sign-extend and fill the upper bytes
        // with ones.
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i]));
    };
    return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

inline std::uint64_t read_u64(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint64_t>(read_u32(bytes, at)) | static_cast<std::uint64_t>(read_u32(bytes, at + 4)) << 32;
}

inline void write_le(char* at, std::uint64_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        at[i] = static_cast<char>((value >> (8 * i)) & 0xff);
    }
}

inline void write_u32(char* at, std::uint32_t value) {
    write_le(at, value, 4);
}

}  // namespace vardeko
