#pragma once

// The cryptography of private key files, over libgcrypt: the ciphers and
// key derivations that OpenSSH's and OpenSSL's files are encrypted with,
// and the public half of an elliptic-curve key from its private half,
// for files that keep only that. Nothing here logs or prints.

#include <cstddef>
#include <string_view>

#include "crypto/crypto.h"
#include "platform/secret.h"

namespace vardeko::crypto {

enum class FileCipher { Aes128, Aes192, Aes256, TripleDes };

std::size_t key_size_of(FileCipher cipher);
std::size_t block_size_of(FileCipher cipher);

// Decrypts `data` in place in CBC mode, padding left on: a wrong key shows
// in the padding, which the caller checks. False when the library could
// not, or `data` is not whole blocks.
bool cbc_decrypt(FileCipher cipher, const unsigned char* key, const unsigned char* iv, Secret& data);
// AES in counter mode (OpenSSH's aes128-ctr, aes256-ctr), in place.
bool ctr_decrypt(FileCipher cipher, const unsigned char* key, const unsigned char* iv, Secret& data);

inline constexpr std::size_t AEAD_FILE_TAG_SIZE = 16;
inline constexpr std::size_t GCM_IV_SIZE = 12;
inline constexpr std::size_t CHACHA_POLY_KEY_SIZE = 64;
// AES-GCM without associated data (OpenSSH's aes128-gcm@openssh.com and
// aes256-gcm@openssh.com): `data` decrypted in place when `tag` proves it
// whole, as `authentic` says (false: a wrong key, or damage). False when
// the library could not.
bool gcm_open(FileCipher cipher, const unsigned char* key, const unsigned char* iv, Secret& data,
              const unsigned char* tag, bool& authentic);
// OpenSSH's chacha20-poly1305@openssh.com for its first message and no
// associated data, as a key file's private part is sealed: the Poly1305
// key is ChaCha20's first block under the first half of the 64-byte key
// and a zero nonce, the tag covers the ciphertext, and the data is
// ChaCha20 from block 1 on.
bool openssh_chacha_poly_open(const unsigned char* key, Secret& data, const unsigned char* tag, bool& authentic);

inline constexpr std::size_t MD5_SIZE = 16;
// MD5, which the traditional encrypted PEM files derive their key with.
// False where the library refuses it (FIPS mode).
bool md5(std::string_view data, unsigned char (&out)[MD5_SIZE]);

// PBKDF2 with HMAC over `hash`. False when the library could not.
bool pbkdf2(HmacHash hash, std::string_view password, std::string_view salt, unsigned long iterations,
            unsigned char* out, std::size_t size);

// The public point, uncompressed (04 || x || y), of private scalar `d` on
// the curve libgcrypt names `curve` ("NIST P-256", "NIST P-384", "NIST
// P-521"). False when the library could not.
bool ec_public_point(const char* curve, std::string_view d, Secret& point);
inline constexpr std::size_t ED25519_KEY_SIZE = 32;
// The Ed25519 public key of a 32-byte private seed.
bool ed25519_public_key(std::string_view seed, unsigned char (&out)[ED25519_KEY_SIZE]);

}  // namespace vardeko::crypto
