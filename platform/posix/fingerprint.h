#pragma once

// What the clipboard clearer compares with: the text's length and a salted,
// slow digest of it (PBKDF2-HMAC-SHA-256), never the text itself, so that
// what passes to the clearer is worth nothing to whoever might read it.

#include <cstddef>
#include <string>
#include <string_view>

namespace vardeko::posix {

struct Fingerprint {
    // "length salt digest\n", as it passes to the clearer.
    std::string line;
    std::size_t length = 0;
    std::string salt;
};

// The line for `text` under a new salt; empty when it cannot be made.
std::string fingerprint_line(std::string_view text);

// Reads the line from `descriptor` up to its line end; false when it is
// not one.
bool read_fingerprint(int descriptor, Fingerprint& fingerprint);

bool has_fingerprint(std::string_view text, const Fingerprint& fingerprint);

}  // namespace vardeko::posix
