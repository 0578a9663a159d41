// The sealed vault file: what it opens to, what it refuses, and what a
// legacy file can never be taken for.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "printers.h"
#include "vault/sealed_format.h"
#include "vault/vault_file.h"

using namespace vardeko;

using ::testing::HasSubstr;

namespace {

// Cheap to derive: the format's floor, so that tests do not wait on
// Argon2's full cost.
const SealParameters CHEAP{8 * 1024, 1, 1};

Secret bytes_of(std::string_view hex) {
    Secret bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

// Written by tests/sealed_reference.py (an implementation of its own, from
// the format's description) under "pinned-master", 8 MiB, 1 pass, 1 lane,
// holding bank = "s3cret pass", mail = "m4il" and zeta = "".
const std::string_view PINNED =
    "8956444b5345414c010100200000010000000100000020951cbb29a3646634ae9662b2acb4352dc92ecc3f63a586561ff201c8746a3a"
    "d0018f9cc33550426ffe3491527907a5373364e60eebc6b49ff829603ce69bf7ef3f1bcb55d4fa9fe54a44ef8fd4305f5a70ae9f7824"
    "4348d9477cb1b62e52943e5f92ca9e3ef29704ac0ab2dd8aa54b5c905e14b9990eb56461c02cef9883d0ab7936cf45";

const Database PINNED_TABLE = {{"bank", "s3cret pass"}, {"mail", "m4il"}, {"zeta", ""}};

}  // namespace

TEST(SealedFormat, ALiteralFileFromAnotherImplementationOpensToItsTable) {
    Secret file = bytes_of(PINNED);
    ASSERT_TRUE(is_sealed(file));
    EXPECT_EQ(sealed_header_problem(file), std::nullopt);
    Database database;
    SealKey key;
    EXPECT_EQ(unlock_vault("pinned-master", file, database, key), LoadResult::Loaded);
    EXPECT_EQ(database, PINNED_TABLE);
    EXPECT_EQ(key.parameters, CHEAP);

    Secret again = bytes_of(PINNED);
    Database none;
    SealKey other;
    EXPECT_EQ(unlock_vault("pinned-mastex", again, none, other), LoadResult::WrongPassword);
    EXPECT_TRUE(none.empty());
}

TEST(SealedFormat, RoundTripsAndKeepsTheKeyForTheNextSave) {
    SealKey key = new_seal_key("master", CHEAP);
    ASSERT_FALSE(key.empty());
    const Database table = {{"a", "1"}, {"b", "pass word"}};
    Secret file = seal_sealed(key, table);
    // Another nonce for every save: the same table never gives the same bytes.
    EXPECT_NE(file, seal_sealed(key, table));
    Database database;
    SealKey kept = key;
    EXPECT_EQ(unlock_vault("", file, database, kept), LoadResult::Loaded);  // the kept key, no password
    EXPECT_EQ(database, table);
}

// A legacy file starts with the marker XOR the master password's first
// bytes, each of them printable ASCII (the only keys the entry takes).
TEST(SealedFormat, NoLegacyFileCanBeTakenForASealedOne) {
    for (int key = 0x20; key <= 0x7e; ++key) {
        EXPECT_NE(static_cast<char>(DATABASE_MARKER[0] ^ key), SEALED_MAGIC[0]) << key;
    }
    for (const std::string password : {"a", " ", "~~~~~~~", "correct horse", "ZZZZZZZZ"}) {
        EXPECT_FALSE(is_sealed(seal_database(password, {{"bank", "1"}}))) << password;
    }
}

// Every single-byte change is refused: in the header as a wrong password
// or a damaged (or unreadable) file, in the body and tag as damaged.
TEST(SealedFormat, EverySingleByteChangeIsRefused) {
    const Secret pinned = bytes_of(PINNED);
    const std::size_t body = 23 + 32 + 1 + 12 + 32;
    for (std::size_t at = 0; at < pinned.size(); ++at) {
        SCOPED_TRACE(at);
        Secret file = pinned;
        file[at] = static_cast<char>(file[at] ^ 0x01);
        Database database;
        SealKey key;
        const LoadResult result = unlock_vault("pinned-master", file, database, key);
        if (at < SEALED_MAGIC.size()) {
            // No longer sealed: read as a legacy file, whose marker it lacks.
            EXPECT_NE(result, LoadResult::Loaded);
        } else if (at < body) {
            EXPECT_TRUE(result == LoadResult::WrongPassword || result == LoadResult::Damaged) << int(result);
        } else {
            EXPECT_EQ(result, LoadResult::Damaged);
        }
        EXPECT_TRUE(database.empty());
    }
}

TEST(SealedFormat, HeadersThisVersionCannotReadSayWhy) {
    const Secret pinned = bytes_of(PINNED);
    struct Case {
        std::string why;
        std::size_t at;
        std::string bytes;
        std::string problem;
    };
    const Case cases[] = {
        {"a later version", 8, "\x02", "format version 2"},
        {"another derivation", 9, "\x07", "unknown key derivation"},
        {"4 GiB of memory", 10, std::string("\x00\x00\x00\x01", 4), "out of bounds"},
        {"too little memory", 10, std::string("\x00\x01\x00\x00", 4), "out of bounds"},
        {"a thousand passes", 14, std::string("\xe8\x03\x00\x00", 4), "out of bounds"},
        {"no passes", 14, std::string("\x00\x00\x00\x00", 4), "out of bounds"},
        {"a hundred lanes", 18, std::string("\x64\x00\x00\x00", 4), "out of bounds"},
        {"a short salt", 22, "\x08", "a salt of 8 bytes"},
        {"another cipher", 23 + 32, "\x02", "unknown cipher"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Secret file = pinned;
        file.replace(c.at, c.bytes.size(), c.bytes);
        const std::optional<std::string> problem = sealed_header_problem(file);
        ASSERT_TRUE(problem.has_value());
        EXPECT_THAT(*problem, HasSubstr(c.problem));
    }
    for (const std::size_t length : {std::size_t{8}, std::size_t{22}, std::size_t{60}, std::size_t{120}}) {
        SCOPED_TRACE(length);
        EXPECT_TRUE(sealed_header_problem(pinned.substr(0, length)).has_value());
    }
    // Truncated inside the ciphertext: the tag no longer matches.
    Secret cut = pinned.substr(0, pinned.size() - 3);
    Database database;
    SealKey key;
    EXPECT_EQ(unlock_vault("pinned-master", cut, database, key), LoadResult::Damaged);
}

// With VARDEKO_SEALED_OUT set (the test script does it for the Windows
// build under wine), writes a sealed vault there for the other system's
// reader to open: a file sealed on one system opens on the other.
TEST(SealedFormat, WritesAFileForTheOtherSystemToOpen) {
    const char* out = std::getenv("VARDEKO_SEALED_OUT");
    if (out == nullptr) {
        GTEST_SKIP() << "VARDEKO_SEALED_OUT names no file to write";
    }
    const SealKey key = new_seal_key("two words", CHEAP);
    ASSERT_TRUE(save_database(out, "two words", {{"bank", "pass word"}, {"mail", ""}}, {}, real_system(), &key).ok());
}
