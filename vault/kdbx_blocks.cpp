/*
 * Cuts a payload into blocks, each led by its HMAC and a 4-byte length, and joins such blocks
 * again. Both directions make a key for each block from the base key and the block's index, so a
 * block moved to another place fails its check. An empty block ends the stream and has an HMAC
 * too, so a stream cut between two blocks is noticed.
 */
#include "vault/kdbx_blocks.h"

#include <algorithm>
#include <cstring>

#include "crypto/kdbx_crypto.h"
#include "vault/little_endian.h"

namespace vardeko {

namespace {

// Binds only the writer; the reader takes blocks of whatever length they state.
constexpr std::size_t BLOCK_SIZE = 1024 * 1024;

// SHA-512 of the index and the base key.
Secret block_key(std::string_view hmac_base, std::uint64_t index) {
    Secret material(8, '\0');
    write_le(material.data(), index, 8);
    material += hmac_base;
    unsigned char key[crypto::SHA512_SIZE];
    crypto::sha512(material, key);
    Secret out(reinterpret_cast<const char*>(key), sizeof key);
    std::memset(key, 0, sizeof key);
    return out;
}

}  // namespace

// Hashes `data` as given: for a block the caller must put index and length in front, while the
// header goes in bare.
void kdbx_block_hmac(std::string_view hmac_base, std::uint64_t index, std::string_view data,
                     unsigned char (&out)[crypto::HMAC_SIZE]) {
    crypto::hmac_sha256(block_key(hmac_base, index), data, out);
}

bool read_kdbx_blocks(std::string_view stream, std::string_view hmac_base, Secret& payload, std::string& why) {
    // After a failure the blocks that passed are still in `payload`, so go by the result.
    payload.clear();
    for (std::uint64_t index = 0;; ++index) {
        if (stream.size() < crypto::HMAC_SIZE + 4) {
            why = "block " + std::to_string(index) + " is cut short";
            return false;
        }
        const std::size_t size = read_u32(stream, crypto::HMAC_SIZE);
        // Compared with what is left, since adding to `size` could overflow.
        if (size > stream.size() - crypto::HMAC_SIZE - 4) {
            why = "block " + std::to_string(index) + " is cut short";
            return false;
        }
        // The HMAC covers the index, the length and the data.
        Secret covered(8, '\0');
        write_le(covered.data(), index, 8);
        covered += stream.substr(crypto::HMAC_SIZE, 4 + size);
        unsigned char expected[crypto::HMAC_SIZE];
        kdbx_block_hmac(hmac_base, index, covered, expected);
        if (!crypto::equal_in_constant_time(expected, reinterpret_cast<const unsigned char*>(stream.data()),
                                            crypto::HMAC_SIZE)) {
            why = "block " + std::to_string(index) + " was changed or damaged (its HMAC does not match)";
            return false;
        }
        payload += stream.substr(crypto::HMAC_SIZE + 4, size);
        stream.remove_prefix(crypto::HMAC_SIZE + 4 + size);
        // Tested after the HMAC, so the end block is authenticated too.
        if (size == 0) {
            return true;
        }
    }
}

void write_kdbx_blocks(std::string_view payload, std::string_view hmac_base, Secret& out) {
    // 2.5 MiB make three blocks with data and the empty one: 2 + 2.
    out.reserve(out.size() + payload.size() + (payload.size() / BLOCK_SIZE + 2) * (crypto::HMAC_SIZE + 4));
    for (std::uint64_t index = 0;; ++index) {
        const std::size_t size = std::min(BLOCK_SIZE, payload.size());
        Secret covered(12, '\0');
        write_le(covered.data(), index, 8);
        write_u32(covered.data() + 8, static_cast<std::uint32_t>(size));
        covered += payload.substr(0, size);
        unsigned char hmac[crypto::HMAC_SIZE];
        kdbx_block_hmac(hmac_base, index, covered, hmac);
        out.append(reinterpret_cast<const char*>(hmac), sizeof hmac);
        // The index is hashed but not written; the reader counts it.
        out += std::string_view(covered).substr(8);
        payload.remove_prefix(size);
        if (size == 0) {
            return;
        }
    }
}

}  // namespace vardeko
