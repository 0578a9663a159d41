#pragma once

// The SSH wire encoding (RFC 4251 section 5) that OpenSSH's key files and
// the agent protocol share: big-endian 32-bit integers, strings with
// their length in front, and mpints (two's complement, big-endian, no
// needless leading byte).

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/secret.h"

namespace vardeko {

// Reads values off the front of `bytes`; any read past the end fails and
// leaves the reader failed, so that a parse checks once at its end.
class WireReader {
public:
    explicit WireReader(std::string_view bytes) : rest_(bytes) {}

    std::optional<std::uint32_t> uint32();
    // A string's bytes, pointing into what is read.
    std::optional<std::string_view> string();
    // An mpint's magnitude without its sign byte; nullopt for a negative
    // one, which no key holds.
    std::optional<std::string_view> mpint();
    // `size` bytes as they are.
    std::optional<std::string_view> bytes(std::size_t size);

    std::string_view rest() const { return rest_; }
    bool failed() const { return failed_; }

private:
    std::string_view rest_;
    bool failed_ = false;
};

void append_uint32(Secret& out, std::uint32_t value);
void append_string(Secret& out, std::string_view value);
// `magnitude` (big-endian, unsigned) as an mpint: leading zero bytes
// dropped, one put back where the top bit would read as a sign.
void append_mpint(Secret& out, std::string_view magnitude);

}  // namespace vardeko
