/*
 * Implements the Blowfish block cipher and the two key schedules that bcrypt builds on. A state
 * starts from the fixed tables, and each expand call mixes more key material into what is already
 * there, so the order and number of calls matter. Both schedules use encrypt on the very tables
 * they are rewriting.
 */
#include "crypto/blowfish.h"

#include <cstring>

#include "platform/secret.h"

namespace vardeko::crypto {

namespace {

// The next 32 bits of `data` read as a stream that starts over at its end.
std::uint32_t stream_word(const unsigned char* data, std::size_t size, std::size_t& at) {
    // `at` carries over between calls, and `size` must be at least 1. The bytes 01 02 03 give
    // 0x01020301, then 0x02030102.
    std::uint32_t word = 0;
    for (int i = 0; i < 4; ++i) {
        word = (word << 8) | data[at];
        at = at + 1 == size ? 0 : at + 1;
    }
    return word;
}

}  // namespace

BlowfishState::BlowfishState() {
    std::memcpy(p, BLOWFISH_INITIAL_P, sizeof p);
    std::memcpy(s, BLOWFISH_INITIAL_S, sizeof s);
}

BlowfishState::~BlowfishState() {
    wipe_memory(p, sizeof p);
    wipe_memory(s, sizeof s);
}

void BlowfishState::encrypt(std::uint32_t& left, std::uint32_t& right) const {
    std::uint32_t l = left;
    std::uint32_t r = right;
    // Two rounds a pass, with the halves trading roles instead of being swapped. The crossed
    // assignment after the loop puts them in their final places.
    for (std::size_t round = 0; round < BLOWFISH_ROUNDS; round += 2) {
        l ^= p[round];
        r ^= ((s[0][l >> 24] + s[1][(l >> 16) & 0xff]) ^ s[2][(l >> 8) & 0xff]) + s[3][l & 0xff];
        r ^= p[round + 1];
        l ^= ((s[0][r >> 24] + s[1][(r >> 16) & 0xff]) ^ s[2][(r >> 8) & 0xff]) + s[3][r & 0xff];
    }
    left = r ^ p[BLOWFISH_ROUNDS + 1];
    right = l ^ p[BLOWFISH_ROUNDS];
}

void BlowfishState::decrypt(std::uint32_t& left, std::uint32_t& right) const {
    std::uint32_t l = left;
    std::uint32_t r = right;
    // The same rounds with the P-array taken backwards, from 17 down to 2, which leaves entries 0
    // and 1 for the end.
    for (std::size_t round = BLOWFISH_ROUNDS + 1; round > 1; round -= 2) {
        l ^= p[round];
        r ^= ((s[0][l >> 24] + s[1][(l >> 16) & 0xff]) ^ s[2][(l >> 8) & 0xff]) + s[3][l & 0xff];
        r ^= p[round - 1];
        l ^= ((s[0][r >> 24] + s[1][(r >> 16) & 0xff]) ^ s[2][(r >> 8) & 0xff]) + s[3][r & 0xff];
    }
    left = r ^ p[0];
    right = l ^ p[1];
}

void BlowfishState::expand(const unsigned char* key, std::size_t key_size) {
    std::size_t at = 0;
    for (std::uint32_t& word : p) {
        word ^= stream_word(key, key_size, at);
    }
    std::uint32_t left = 0;
    std::uint32_t right = 0;
    for (std::size_t i = 0; i < BLOWFISH_ROUNDS + 2; i += 2) {
        // Each result is stored before the next encryption, which therefore already uses it. The
        // pair runs on from the P-array into the S-boxes, 9 + 512 = 521 encryptions in all, so the
        // steps cannot be reordered.
        encrypt(left, right);
        p[i] = left;
        p[i + 1] = right;
    }
    for (auto& box : s) {
        for (std::size_t i = 0; i < 256; i += 2) {
            encrypt(left, right);
            box[i] = left;
            box[i + 1] = right;
        }
    }
}

void BlowfishState::expand(const unsigned char* salt, std::size_t salt_size, const unsigned char* key,
                           std::size_t key_size) {
    std::size_t key_at = 0;
    for (std::uint32_t& word : p) {
        word ^= stream_word(key, key_size, key_at);
    }
    std::size_t salt_at = 0;
    std::uint32_t left = 0;
    std::uint32_t right = 0;
    for (std::size_t i = 0; i < BLOWFISH_ROUNDS + 2; i += 2) {
        // The salt goes into the running pair, not the tables, and its position carries on into
        // the S-boxes. With a 64-byte salt the nine P-array blocks use 72 bytes, so the S-boxes
        // start at salt byte 8.
        left ^= stream_word(salt, salt_size, salt_at);
        right ^= stream_word(salt, salt_size, salt_at);
        encrypt(left, right);
        p[i] = left;
        p[i + 1] = right;
    }
    for (auto& box : s) {
        for (std::size_t i = 0; i < 256; i += 2) {
            left ^= stream_word(salt, salt_size, salt_at);
            right ^= stream_word(salt, salt_size, salt_at);
            encrypt(left, right);
            box[i] = left;
            box[i + 1] = right;
        }
    }
}

}  // namespace vardeko::crypto
