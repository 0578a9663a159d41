#include "platform/posix/fingerprint.h"

#include <unistd.h>

#include "crypto/crypto.h"
#include "platform/posix/common.h"

namespace vardeko::posix {

namespace {

const unsigned long FINGERPRINT_ITERATIONS = 100000;
const std::size_t FINGERPRINT_SALT = 16;

std::string hex_of(const unsigned char* bytes, std::size_t size) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string hex;
    for (std::size_t i = 0; i < size; ++i) {
        hex += DIGITS[bytes[i] >> 4];
        hex += DIGITS[bytes[i] & 0xf];
    }
    return hex;
}

// "length salt digest\n"; empty when the digest cannot be made.
std::string line_of(std::string_view text, const std::string& salt_hex) {
    // The salt goes in as its hex text, so a reader needs no decoding.
    unsigned char digest[32] = {};
    // An empty text has nothing to hide, and the library takes no empty
    // passphrase.
    if (!text.empty() && !crypto::pbkdf2_sha256(text, salt_hex, FINGERPRINT_ITERATIONS, digest, sizeof digest)) {
        return "";
    }
    return std::to_string(text.size()) + " " + salt_hex + " " + hex_of(digest, sizeof digest) + "\n";
}

}  // namespace

std::string fingerprint_line(std::string_view text) {
    unsigned char salt[FINGERPRINT_SALT];
    crypto::random_bytes(salt, sizeof salt);
    return line_of(text, hex_of(salt, sizeof salt));
}

bool read_fingerprint(int descriptor, Fingerprint& fingerprint) {
    std::string& line = fingerprint.line;
    char byte = 0;
    while (read(descriptor, &byte, 1) == 1 && byte != '\n') {
        line += byte;
    }
    line += '\n';
    // With no space, npos + 1 wraps to 0. In "5 ab cd" the salt starts at 2 and ends at 4.
    const std::size_t salt_start = line.find(' ') + 1;
    const std::size_t salt_end = line.find(' ', salt_start);
    if (salt_start == 0 || salt_end == std::string::npos ||
        !parse_number(std::string_view(line).substr(0, salt_start - 1), fingerprint.length)) {
        return false;
    }
    fingerprint.salt = line.substr(salt_start, salt_end - salt_start);
    return true;
}

bool has_fingerprint(std::string_view text, const Fingerprint& fingerprint) {
    // The length goes first to spare a slow digest; a digest that fails gives an empty line, which
    // equals no line read.
    return text.size() == fingerprint.length && line_of(text, fingerprint.salt) == fingerprint.line;
}

}  // namespace vardeko::posix
