#pragma once

// Looking a password up in a Pwned Passwords file the user downloaded:
// lines "SHA1HEX:COUNT" sorted by hash, with LF or CRLF, tens of gigabytes
// of them. The search bisects the file's bytes, reading a few dozen bytes a
// step and one small window at the end, so that it never reads the file
// whole.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vardeko {

// The file as the search reads it: its size, and up to `length` bytes from
// `offset` into `bytes` (fewer at its end); false when a read failed.
struct RangeReader {
    std::uint64_t size = 0;
    std::function<bool(std::uint64_t offset, std::size_t length, std::string& bytes)> read;
};

struct PwnedLookup {
    enum class Outcome {
        Found,
        NotFound,
        // A line that is not "40 hexadecimal digits:count", or lines out of
        // order where the search looked.
        NotThatFormat,
        ReadFailed,
    };
    Outcome outcome = Outcome::NotFound;
    // How often the password was seen, when found.
    std::uint64_t count = 0;
};

// `sha1_hex`: the password's SHA-1 as 40 hexadecimal digits, either case.
PwnedLookup look_up_pwned(const RangeReader& file, std::string_view sha1_hex);

// Whether the file begins as a Pwned Passwords file does: checked once
// before any lookup, so that a wrong file is named as such.
bool looks_like_pwned_file(const RangeReader& file);

}  // namespace vardeko
