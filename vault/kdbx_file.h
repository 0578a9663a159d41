#pragma once

// A whole KDBX 4 database read into the model of keepass_model.h, and
// written from it: the header, its hash and HMAC, the block stream, the
// cipher, gzip, the inner header and the XML.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/secret.h"
#include "vault/kdbx_header.h"
#include "vault/keepass_model.h"

namespace vardeko {

// The most a database's payload may decompress to.
inline constexpr std::size_t MAX_KDBX_PAYLOAD = 512 * 1024 * 1024;

// Whether `bytes` start as a KeePass 2 database does (KDBX of any version).
bool is_kdbx(std::string_view bytes);

// The header alone, for what can be told before a password is asked
// (a version or cipher vardeko does not do, a key derivation past the
// bounds): None when it would be worth a try.
KdbxProblem check_kdbx_header(std::string_view file);

// Reads `file` under `composite` (kdbx_keys.h).
KdbxProblem read_kdbx(std::string_view file, const Secret& composite, KeePassDatabase& database);

// How the written database's key is derived and its payload encrypted:
// Argon2id as KeePassXC's default asks, and ChaCha20 (a test passes less,
// and the others the reader takes).
struct KdbxSettings {
    std::uint64_t memory = 64 * 1024 * 1024;
    std::uint64_t iterations = 10;
    std::uint32_t lanes = 2;
    KdbxKdf::Kind kind = KdbxKdf::Kind::Argon2id;
    KdbxCipher cipher = KdbxCipher::ChaCha20;
    // 4.0: what every reader of KDBX 4 takes.
    std::uint32_t version = 0x00040000;
};

// False when the library could not (out of memory).
bool write_kdbx(const KeePassDatabase& database, const Secret& composite, const KdbxSettings& settings, Secret& out);

}  // namespace vardeko
