#pragma once

// Blowfish with the expensive key schedule that bcrypt adds to it
// (Eksblowfish), written here because libgcrypt's Blowfish keeps its key
// schedule to itself: bcrypt_pbkdf, which OpenSSH derives the key of a
// private key file's passphrase with, expands the state again and again.

#include <cstddef>
#include <cstdint>

namespace vardeko::crypto {

inline constexpr std::size_t BLOWFISH_ROUNDS = 16;

// pi's fraction (blowfish_tables.cpp).
extern const std::uint32_t BLOWFISH_INITIAL_P[BLOWFISH_ROUNDS + 2];
extern const std::uint32_t BLOWFISH_INITIAL_S[4][256];

// One Blowfish state: the P-array and the S-boxes. A key lives in it, so
// whoever holds one wipes it (the destructor does).
struct BlowfishState {
    std::uint32_t p[BLOWFISH_ROUNDS + 2];
    std::uint32_t s[4][256];

    // pi's digits, as every key schedule starts.
    BlowfishState();
    ~BlowfishState();
    BlowfishState(const BlowfishState&) = delete;
    BlowfishState& operator=(const BlowfishState&) = delete;

    // Blowfish's own key schedule: the key (1 to 72 bytes) XORed into the
    // P-array, then the state encrypted into itself.
    void expand(const unsigned char* key, std::size_t key_size);
    // bcrypt's: the same with `salt`'s words XORed into each block before
    // it is encrypted. `key` and `salt` are read cyclically, as streams.
    void expand(const unsigned char* salt, std::size_t salt_size, const unsigned char* key, std::size_t key_size);

    // One 64-bit block, as two big-endian words.
    void encrypt(std::uint32_t& left, std::uint32_t& right) const;
    void decrypt(std::uint32_t& left, std::uint32_t& right) const;
};

}  // namespace vardeko::crypto
