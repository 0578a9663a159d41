#pragma once

// The outer header of a KDBX 4 (or 3.1) database (the cipher, the compression, the
// seeds and the key derivation's parameters) and the keys derived from it
// and a composite key.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/kdbx_crypto.h"
#include "platform/secret.h"

namespace vardeko {

// The first eight bytes of every KeePass 2 database.
inline constexpr std::string_view KDBX_SIGNATURE = "\x03\xd9\xa2\x9a\x67\xfb\x4b\xb5";

// Why a database cannot be read; each names its reason beside it.
enum class KdbxFault {
    None,
    // A cipher, key derivation or version vardeko does not do.
    Unsupported,
    // A key derivation asking more memory or time than any real database.
    TooCostly,
    // The header's HMAC does not match: the password or key file is wrong.
    WrongKey,
    // Cut short, changed, or not well formed.
    Damaged,
};

struct KdbxProblem {
    KdbxFault fault = KdbxFault::None;
    std::string why;
};

// Bounds on the key derivation, checked before it runs: no database a
// peer makes asks more, and a file that does would hold the memory or the
// processor for minutes before its HMAC could say it is a fake.
inline constexpr std::uint64_t MAX_KDF_MEMORY = 1024ULL * 1024 * 1024;
// Memory times passes: 1 GiB for 16 passes, 64 MiB for 256.
inline constexpr std::uint64_t MAX_KDF_WORK = 16 * MAX_KDF_MEMORY;
inline constexpr std::uint64_t MAX_ARGON2_LANES = 64;
// About 15 seconds on a current processor, where KeePassXC's longest
// setting (5 seconds) makes some 350 million.
inline constexpr std::uint64_t MAX_AES_KDF_ROUNDS = 1'000'000'000;

enum class KdbxCipher { Aes256, ChaCha20 };

struct KdbxKdf {
    enum class Kind { AesKdf, Argon2d, Argon2id } kind = Kind::Argon2id;
    // AES-KDF's seed, Argon2's salt.
    Secret salt;
    std::uint64_t rounds = 0;
    std::uint64_t memory = 0;
    std::uint64_t iterations = 0;
    std::uint32_t lanes = 1;
    Secret secret;
    Secret data;
};

struct KdbxHeader {
    // Major version in the high 16 bits: 0x00040000 is 4.0, 0x00040001 4.1.
    std::uint32_t version = 0x00040000;
    KdbxCipher cipher = KdbxCipher::ChaCha20;
    bool gzip = true;
    Secret master_seed;
    Secret iv;
    KdbxKdf kdf;
    // KDBX 3.1 alone: the first bytes of the decrypted payload, and the
    // inner stream, which KDBX 4 keeps in its inner header.
    Secret stream_start;
    Secret inner_stream_key;
    std::uint32_t inner_stream = 0;
};

struct KdbxKeys {
    // For the cipher.
    Secret cipher_key;
    // What each block's HMAC key is made from (64 bytes).
    Secret hmac_base;
};

// The header at the start of `file`, and in `size` how many bytes it takes
// (its end field included; its hash and HMAC follow). nullopt with
// `problem` set otherwise, also for a key derivation past the bounds.
std::optional<KdbxHeader> parse_kdbx_header(std::string_view file, std::size_t& size, KdbxProblem& problem);

// The header's bytes, its end field included.
Secret kdbx_header_bytes(const KdbxHeader& header);

// Runs the key derivation on `composite`; false when the library could not
// (out of memory).
bool derive_kdbx_keys(const KdbxHeader& header, const Secret& composite, KdbxKeys& keys);

}  // namespace vardeko
