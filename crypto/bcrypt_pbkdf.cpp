/*
 * Derives key bytes by running a bcrypt-like hash many times and XORing the results. bcrypt_pbkdf
 * hashes the password once, then makes one 32-byte sum per counter value and scatters its bytes
 * over the output. bcrypt_hash does the slow part on a fresh Blowfish state each time, so its cost
 * grows with both the rounds and the number of blocks.
 */
#include "crypto/bcrypt_pbkdf.h"

#include <algorithm>
#include <cstring>

#include "crypto/blowfish.h"
#include "crypto/kdbx_crypto.h"
#include "platform/secret.h"

namespace vardeko::crypto {

namespace {

// Eight 32-bit words, which Blowfish encrypts as four blocks of two.
constexpr std::size_t HASH_WORDS = 8;
constexpr std::size_t HASH_SIZE = HASH_WORDS * 4;
// What bcrypt's hash encrypts, 32 bytes without a terminator.
constexpr char MAGIC[HASH_SIZE + 1] = "OxychromaticBlowfishSwatDynamite";
// Times the state is expanded with salt and password, and times the
// magic is encrypted.
constexpr int COST = 64;

// The hash at the heart of it: the state expanded from both SHA-512
// digests, then the magic encrypted under it, its words written
// little-endian.
void bcrypt_hash(const unsigned char (&password)[SHA512_SIZE], const unsigned char (&salt)[SHA512_SIZE],
                 unsigned char (&out)[HASH_SIZE]) {
    BlowfishState state;
    state.expand(salt, SHA512_SIZE, password, SHA512_SIZE);
    for (int i = 0; i < COST; ++i) {
        state.expand(salt, SHA512_SIZE);
        state.expand(password, SHA512_SIZE);
    }
    std::uint32_t words[HASH_WORDS];
    for (std::size_t i = 0; i < HASH_WORDS; ++i) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(MAGIC) + 4 * i;
        // Read big-endian, whereas the result is written little-endian: a word 0x01020304 leaves
        // as 04 03 02 01. Swapping either order changes every derived key.
        words[i] = std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 |
                   bytes[3];
    }
    // Each pass encrypts the previous pass's output in place; the four blocks never mix with one
    // another.
    for (int i = 0; i < COST; ++i) {
        for (std::size_t block = 0; block < HASH_WORDS; block += 2) {
            state.encrypt(words[block], words[block + 1]);
        }
    }
    for (std::size_t i = 0; i < HASH_WORDS; ++i) {
        for (std::size_t b = 0; b < 4; ++b) {
            out[4 * i + b] = static_cast<unsigned char>(words[i] >> (8 * b));
        }
    }
    wipe_memory(words, sizeof words);
}

}  // namespace

bool bcrypt_pbkdf(std::string_view password, std::string_view salt, std::uint32_t rounds, unsigned char* out,
                  std::size_t size) {
    // Checked before anything is derived, so `out` is untouched on false. The size check also
    // keeps the stride below from being 0.
    if (rounds == 0 || rounds > BCRYPT_PBKDF_MOST_ROUNDS || salt.empty() || size == 0 ||
        size > BCRYPT_PBKDF_MOST_SIZE) {
        return false;
    }
    // Each output byte comes from block (its place modulo the stride).
    const std::size_t stride = (size + HASH_SIZE - 1) / HASH_SIZE;
    // Rounded up: 48 bytes give a stride of 2 and 24 bytes per block, the first block filling
    // places 0, 2, 4 and on to 46, the second 1, 3 and on to 47.
    const std::size_t per_block = (size + stride - 1) / stride;

    unsigned char hashed_password[SHA512_SIZE];
    sha512(password, hashed_password);
    Secret counted_salt(salt);
    counted_salt.append(4, '\0');
    unsigned char hashed_salt[SHA512_SIZE];
    unsigned char block[HASH_SIZE];
    unsigned char sum[HASH_SIZE];
    std::size_t left = size;
    for (std::uint32_t count = 1; left > 0; ++count) {
        for (std::size_t b = 0; b < 4; ++b) {
            // The counter follows the salt as four big-endian bytes, starting at 1: 00 00 00 01.
            counted_salt[salt.size() + b] = static_cast<char>(count >> (24 - 8 * b));
        }
        sha512(counted_salt, hashed_salt);
        bcrypt_hash(hashed_password, hashed_salt, block);
        std::memcpy(sum, block, sizeof sum);
        // The first round is done above, so this runs rounds - 1 times. Each round takes the
        // previous block's digest as its salt, and the sum collects them all.
        for (std::uint32_t round = 1; round < rounds; ++round) {
            sha512(std::string_view(reinterpret_cast<const char*>(block), sizeof block), hashed_salt);
            bcrypt_hash(hashed_password, hashed_salt, block);
            for (std::size_t i = 0; i < HASH_SIZE; ++i) {
                sum[i] ^= block[i];
            }
        }
        std::size_t placed = 0;
        for (; placed < std::min(per_block, left); ++placed) {
            const std::size_t to = placed * stride + (count - 1);
            if (to >= size) {
                // A later block may have one place fewer. For 97 bytes the stride is 4 and
                // per_block 25: the second block would put its 25th byte at 97, past the end, so
                // it places 24.
                break;
            }
            out[to] = sum[placed];
        }
        // Counts bytes really placed, not per_block, so that the loop ends exactly when the output
        // is full.
        left -= placed;
    }
    wipe_memory(hashed_password, sizeof hashed_password);
    wipe_memory(hashed_salt, sizeof hashed_salt);
    wipe_memory(block, sizeof block);
    wipe_memory(sum, sizeof sum);
    return true;
}

}  // namespace vardeko::crypto
