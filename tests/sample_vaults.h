#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "crypto/crypto.h"
#include "vault/digest.h"
#include "vault/vault_file.h"

// A vault of the size where a typo'd master password garbles enough to be
// noticed: 17 entries with plain keys and passwords.
inline vardeko::Database seventeen_entries() {
    vardeko::Database database;
    for (int i = 0; i < 17; ++i) {
        database.set("login" + std::to_string(100 + i), "password-" + std::to_string(i));
    }
    return database;
}

// A check record for the vault file `vault` as someone other than vardeko
// would write it: the record's layout with the file's size and digest, a
// salt of their choosing and the digest of `password`, which need not be
// the master password.
inline std::string forged_check_record(std::string_view vault, std::string_view password) {
    std::string record("VDKCHECK\x01", 9);
    for (const std::uint64_t number : {static_cast<std::uint64_t>(vault.size()),
                                       static_cast<std::uint64_t>(vardeko::digest_of(vault))}) {
        for (int byte = 0; byte < 8; ++byte) {
            record += static_cast<char>((number >> (8 * byte)) & 0xff);
        }
    }
    const std::string salt = "forged-salt-1234";
    record += salt;
    unsigned char digest[vardeko::crypto::HMAC_SIZE];
    vardeko::crypto::hmac_sha256(salt, password, digest);
    record.append(reinterpret_cast<const char*>(digest), sizeof digest);
    return record;
}

inline vardeko::Secret bytes_of(std::string_view hex) {
    vardeko::Secret bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

// Sealed files written by tests/sealed_reference.py (an implementation of
// its own, from the format's description) under "pinned-master", 8 MiB,
// 1 pass, 1 lane.

// Version 1, holding bank = "s3cret pass", mail = "m4il" and zeta = "".
inline constexpr std::string_view PINNED =
    "8956444b5345414c010100200000010000000100000020951cbb29a3646634ae9662b2acb4352dc92ecc3f63a586561ff201c8746a3a"
    "d0018f9cc33550426ffe3491527907a5373364e60eebc6b49ff829603ce69bf7ef3f1bcb55d4fa9fe54a44ef8fd4305f5a70ae9f7824"
    "4348d9477cb1b62e52943e5f92ca9e3ef29704ac0ab2dd8aa54b5c905e14b9990eb56461c02cef9883d0ab7936cf45";

inline const vardeko::Database PINNED_TABLE = {{"bank", "s3cret pass"}, {"mail", "m4il"}, {"zeta", ""}};

// Version 2 (identity 00112233...ff, generation 7), with the separators of
// version 1 inside keys and passwords.
inline constexpr std::string_view PINNED_V2 =
    "8956444b5345414c020100200000010000000100000020be2c366dd0bbe2fdbcf1951e2ba37ecb4311fcca917decfeab057f06bbac2c"
    "0201eec57c913bd3ee2a5d09e81300112233445566778899aabbccddeeff07000000000000007e067e2456434feac5cdbdafa7aaf7b7"
    "4e7d71f5f0bdb6fbb50e0e5dace9f5fcbaafab3b8e48c774fe2f7f15493441d0a2bf2220b8d1121cf33dc1326cf223a359c64a393d4f"
    "ca7c535e061c411fe9742d720911b5d9f775979666e52894df8791a5b6374fafb33dcd44407fe8d2dbdcf8c5485fd40cd07353e60fa8"
    "75";

inline const vardeko::Database PINNED_V2_TABLE = {
    {"a:b", "c"}, {"bank,home", "s3cret:pass"}, {"mail", "m4il,x"}, {"zeta", ""}};

inline const vardeko::SealedStamp PINNED_V2_STAMP = {std::string(bytes_of("00112233445566778899aabbccddeeff")), 7};
