#pragma once

// The sealed vault file: the marker and the entries under
// ChaCha20-Poly1305, with a key derived from the master password by
// Argon2id. doc/sealed-format.md describes it byte by byte. Version 1 holds
// the legacy plaintext; version 2 adds the vault's identity and save count
// to the header and stores each key and password with its length, so that
// they may hold any byte; version 3 adds each entry's details and the keys
// deleted; version 4, which every save writes, lets the details hold tags,
// an expiry date, attachments and whole earlier versions.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vault/database.h"
#include "vault/legacy_format.h"
#include "platform/secret.h"

namespace vardeko {

// The file's first bytes. Its first byte has the high bit set, which the
// first byte of a legacy file never has: that is 'V' XOR a printable
// ASCII byte of the master password, below 0x80.
inline constexpr std::string_view SEALED_MAGIC = "\x89VDKSEAL";
// The version written; version 1 is read too.
inline constexpr std::uint8_t SEALED_VERSION = 4;
inline constexpr std::size_t VAULT_ID_SIZE = 16;

struct SealParameters {
    // Argon2id: RFC 9106's second recommended setting, in one lane (see
    // the format's description for why).
    std::uint32_t memory_kib = 64 * 1024;
    std::uint32_t passes = 3;
    std::uint32_t lanes = 1;
    bool operator==(const SealParameters&) const = default;
};

// What a reader accepts: a crafted header must not make it allocate
// gigabytes or spin for minutes.
struct SealBounds {
    std::uint32_t min_memory_kib = 8 * 1024;
    std::uint32_t max_memory_kib = 512 * 1024;
    std::uint32_t max_passes = 10;
    std::uint32_t max_lanes = 8;
};

// The key a master password gives for one salt and one set of parameters;
// kept for the run, so that a save does not pay the derivation again.
struct SealKey {
    Secret salt;
    SealParameters parameters;
    // 64 bytes: the cipher's key, then the header check's key.
    Secret key;

    bool empty() const { return key.empty(); }
};

// Which vault a sealed file is and how many saves it has seen, both
// authenticated: an older copy or another vault put in its place shows.
struct SealedStamp {
    // VAULT_ID_SIZE random bytes; empty for a version 1 file.
    std::string vault_id;
    std::uint64_t generation = 0;
    bool operator==(const SealedStamp&) const = default;
};

// A new vault's identity, from the strong random generator.
std::string new_vault_id();

bool is_sealed(std::string_view file);

// Why this process cannot read or write sealed files at all (the crypto
// library refuses the format's cipher, as in FIPS mode); nullopt when it
// can.
std::optional<std::string> sealing_refused();

// No legacy file can begin with a byte of 0x80 or above (see SEALED_MAGIC),
// nor with the magic's bytes after the first: such a file is sealed, or
// was, and a damaged magic must not make it read as a legacy vault that no
// password opens.
bool begins_like_sealed(std::string_view file);

// Derivation parameters at least as strong as vardeko's own in memory and
// passes: `parameters`, raised where they fall short.
SealParameters strengthened(const SealParameters& parameters);

// Why a file that begins with the magic cannot be read by this version
// (a later format, parameters out of bounds, too short) or in this process
// (sealing_refused); nullopt when it can.
std::optional<std::string> sealed_header_problem(std::string_view file, const SealBounds& bounds = {});

// What tells this sealed file from others without reading all of it: its
// header, with the nonce that each save draws afresh, and the tag that
// authenticates every byte. Two files alike in both are one file, unless
// one was damaged since, which unlocking it tells. For a file whose header
// sealed_header_problem accepts.
std::size_t digest_of_sealed(std::string_view file);

// The identity a sealed file's header names, unauthenticated: enough to
// tell a copy of this vault from another vault beside it, not to trust
// one. Empty for a version 1 file, or when the header is not whole.
std::string claimed_vault_id(std::string_view file);

// The key `password` gives with `salt` and `parameters`; empty when the
// derivation failed (out of memory).
SealKey derive_seal_key(std::string_view password, Secret salt, const SealParameters& parameters);

// A new salt and its key, for sealing a vault or after a reset. Empty when
// the derivation failed (out of memory).
SealKey new_seal_key(std::string_view password, const SealParameters& parameters = {});

// Opens a sealed file (its header already checked) into the table. `key`
// is used when it was derived for the file's salt and parameters;
// otherwise it is derived from `password` and kept there. Loaded: the
// table took the contents over, and `stamp` (when given) holds the
// file's. WrongPassword: the header's check refused the password, and
// `contents` is as it was. Damaged: the password is right but the contents
// fail authentication, or hold a record that does not parse; they are
// wiped.
LoadResult unlock_sealed(std::string_view password, Secret& contents, Database& database, SealKey& key,
                         const SealBounds& bounds = {}, SealedStamp* stamp = nullptr);

// The sealed file's bytes (the current version) for a table, under a fresh
// nonce, with `stamp` as it is given (an identity of VAULT_ID_SIZE bytes).
Secret seal_sealed(const SealKey& key, const Database& database, const SealedStamp& stamp);

}  // namespace vardeko
