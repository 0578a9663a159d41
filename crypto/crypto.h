#pragma once

// The cryptography vardeko uses, over libgcrypt: random bytes, Argon2id,
// HMAC (SHA-1, SHA-256, SHA-512), ChaCha20-Poly1305 and PBKDF2. Keys and
// plaintexts stay in the caller's memory (the wiping allocator); nothing
// here logs or prints.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace vardeko::crypto {

// The oldest libgcrypt vardeko works with (Argon2 came with 1.10).
inline constexpr const char* MINIMUM_LIBRARY_VERSION = "1.10.0";

// Sets the library up once, silencing anything it would print. False when
// the library is older than vardeko needs: nothing of it may be used then.
bool initialise();

// The library's version, for saying why it will not do.
const char* library_version();

// Whether the library runs in FIPS mode (a host booted so, or
// LIBGCRYPT_FORCE_FIPS_MODE), where it refuses ChaCha20 among others.
bool fips_mode();

// Whether the library lets ChaCha20-Poly1305 be used.
bool offers_chacha20_poly1305();

// From the library's strong generator: keys, salts, nonces and generated
// passwords.
void random_bytes(void* out, std::size_t size);

struct Argon2Parameters {
    std::uint32_t memory_kib;
    std::uint32_t passes;
    std::uint32_t lanes;
};

// Argon2id (version 1.3) of `password` with `salt` into `out`; false when
// the library could not (out of memory, parameters it refuses).
bool argon2id(std::string_view password, std::string_view salt, const Argon2Parameters& parameters,
              unsigned char* out, std::size_t size);

inline constexpr std::size_t HMAC_SIZE = 32;
void hmac_sha256(std::string_view key, std::string_view data, unsigned char (&out)[HMAC_SIZE]);

// The hashes one-time codes are made with.
enum class HmacHash { Sha1, Sha256, Sha512 };
// Room for the longest of them.
inline constexpr std::size_t HMAC_MOST_SIZE = 64;
// The HMAC of `data` under `key` into `out`; its length, 0 when the
// library could not.
std::size_t hmac(HmacHash hash, std::string_view key, std::string_view data, unsigned char (&out)[HMAC_MOST_SIZE]);

inline constexpr std::size_t SHA1_SIZE = 20;
// SHA-1 of `data`, the hash Pwned Passwords files list passwords by; its
// state in the library's secure memory. False when the library could not.
bool sha1(std::string_view data, unsigned char (&out)[SHA1_SIZE]);

// Compares without a timing that depends on where the bytes differ.
bool equal_in_constant_time(const unsigned char* left, const unsigned char* right, std::size_t size);

inline constexpr std::size_t AEAD_KEY_SIZE = 32;
inline constexpr std::size_t AEAD_NONCE_SIZE = 12;
inline constexpr std::size_t AEAD_TAG_SIZE = 16;

// ChaCha20-Poly1305 (RFC 8439) in place over `data`, with `associated`
// authenticated but not encrypted.
bool aead_seal(const unsigned char* key, const unsigned char* nonce, std::string_view associated, char* data,
               std::size_t size, unsigned char* tag);
// False when the tag does not match: `data` is then not to be used.
// Decrypted a piece of `piece` bytes at a time (a multiple of 64), each
// handed to `decrypted` (the bytes decrypted so far, from the start) while
// it is in the cache: what it reads is authentic only once this returns
// true. `decrypted` returning false ends the decryption, and this returns
// false.
bool aead_open(const unsigned char* key, const unsigned char* nonce, std::string_view associated, char* data,
               std::size_t size, const unsigned char* tag, std::size_t piece,
               const std::function<bool(std::size_t decrypted)>& decrypted);

// PBKDF2-HMAC-SHA-256.
bool pbkdf2_sha256(std::string_view password, std::string_view salt, unsigned long iterations, unsigned char* out,
                   std::size_t size);

}  // namespace vardeko::crypto
