#pragma once

// The cryptography of KeePass databases, over libgcrypt: the hashes their
// keys are made with, the two key derivations (AES-KDF and Argon2), the
// outer ciphers (AES-256-CBC, ChaCha20) and the streams that protected
// values are masked with (ChaCha20, Salsa20). Nothing here logs or prints.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/secret.h"

struct gcry_cipher_handle;

namespace vardeko::crypto {

inline constexpr std::size_t SHA256_SIZE = 32;
inline constexpr std::size_t SHA512_SIZE = 64;

void sha256(std::string_view data, unsigned char (&out)[SHA256_SIZE]);
void sha512(std::string_view data, unsigned char (&out)[SHA512_SIZE]);

// `key` (32 bytes) AES-256-ECB-encrypted `rounds` times under `seed` (32
// bytes), then hashed with SHA-256. False when the library could not.
bool aes_kdf(const unsigned char* key, const unsigned char* seed, std::uint64_t rounds,
             unsigned char (&out)[SHA256_SIZE]);

enum class Argon2Type { D, ID };

struct Argon2Settings {
    Argon2Type type = Argon2Type::ID;
    std::uint64_t memory_bytes = 0;
    std::uint64_t iterations = 0;
    std::uint32_t lanes = 1;
    std::string_view salt;
    // Optional: a secret key and associated data.
    std::string_view secret;
    std::string_view data;
};

// Argon2 (version 1.3) of `password` into `out`. False when the library
// could not (out of memory, parameters it refuses).
bool argon2(std::string_view password, const Argon2Settings& settings, unsigned char* out, std::size_t size);

inline constexpr std::size_t AES_BLOCK_SIZE = 16;

// AES-256-CBC with PKCS#7 padding. Decryption is false when the padding is
// wrong (a wrong key or a damaged file): `data` is then decrypted with its
// padding left on, to tell which.
bool aes256_cbc_encrypt(const unsigned char* key, const unsigned char* iv, Secret& data);
bool aes256_cbc_decrypt(const unsigned char* key, const unsigned char* iv, Secret& data);

enum class StreamAlgorithm { ChaCha20, Salsa20 };

// A key stream XORed over data in pieces, continuing where the last piece
// ended: the outer ChaCha20 cipher, and the inner stream that masks the
// protected values in document order.
class KeyStream {
public:
    KeyStream() = default;
    ~KeyStream();
    KeyStream(const KeyStream&) = delete;
    KeyStream& operator=(const KeyStream&) = delete;

    // ChaCha20: a 32-byte key and a 12-byte nonce; Salsa20: a 32-byte key
    // and an 8-byte nonce. False when the library refuses it.
    bool open(StreamAlgorithm algorithm, const unsigned char* key, const unsigned char* nonce, std::size_t nonce_size);
    bool apply(char* data, std::size_t size);

private:
    gcry_cipher_handle* handle_ = nullptr;
};

}  // namespace vardeko::crypto
