#pragma once

// The HMAC-SHA-256 block stream that carries a KDBX 4 database's encrypted
// payload, and the HMAC of its header: every byte is authenticated before
// any of it is decrypted or parsed.

#include <cstdint>
#include <string>
#include <string_view>

#include "crypto/crypto.h"
#include "platform/secret.h"

namespace vardeko {

// The index whose block key authenticates the header.
inline constexpr std::uint64_t HEADER_BLOCK_INDEX = 0xffffffffffffffffULL;

// HMAC-SHA-256 of `data` under block `index`'s key, made from `hmac_base`.
void kdbx_block_hmac(std::string_view hmac_base, std::uint64_t index, std::string_view data,
                     unsigned char (&out)[crypto::HMAC_SIZE]);

// The blocks in `stream` joined into `payload`; false with `why` set when
// one is cut short or its HMAC does not match.
bool read_kdbx_blocks(std::string_view stream, std::string_view hmac_base, Secret& payload, std::string& why);

// `payload` cut into blocks of 1 MiB, each with its HMAC, and the empty
// block that ends them.
void write_kdbx_blocks(std::string_view payload, std::string_view hmac_base, Secret& out);

}  // namespace vardeko
