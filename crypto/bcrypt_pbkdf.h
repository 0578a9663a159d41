#pragma once

// bcrypt_pbkdf: the key derivation OpenSSH protects a private key file's
// passphrase with ("bcrypt" as the file names it). PBKDF2's shape over a
// bcrypt-like hash of SHA-512 digests, its output bytes spread across the
// blocks rather than one block after the other.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vardeko::crypto {

// The most rounds a key file may ask for: OpenSSH writes 16 unless told
// otherwise, and each round costs some milliseconds.
inline constexpr std::uint32_t BCRYPT_PBKDF_MOST_ROUNDS = 10000;
// The most output it makes, as OpenSSH's own limit.
inline constexpr std::size_t BCRYPT_PBKDF_MOST_SIZE = 1024;

// `size` bytes of key from `password` and `salt` into `out`. False for
// what it cannot derive: no rounds or more than BCRYPT_PBKDF_MOST_ROUNDS,
// an empty salt, a size of 0 or over BCRYPT_PBKDF_MOST_SIZE.
bool bcrypt_pbkdf(std::string_view password, std::string_view salt, std::uint32_t rounds, unsigned char* out,
                  std::size_t size);

}  // namespace vardeko::crypto
