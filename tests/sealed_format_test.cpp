// The sealed vault file: what it opens to, what it refuses, and what a
// legacy file can never be taken for.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "printers.h"
#include "sample_vaults.h"
#include "vault/entry_details.h"
#include "vault/field_times.h"
#include "vault/sealed_format.h"
#include "vault/vault_file.h"

using namespace vardeko;

using ::testing::HasSubstr;

namespace {

// Cheap to derive: the format's floor, so that tests do not wait on
// Argon2's full cost.
const SealParameters CHEAP{8 * 1024, 1, 1};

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

TEST(SealedFormat, ALiteralVersion2FileOpensToItsTableAndStamp) {
    Secret file = bytes_of(PINNED_V2);
    EXPECT_EQ(sealed_header_problem(file), std::nullopt);
    Database database;
    SealKey key;
    SealedStamp stamp;
    EXPECT_EQ(unlock_vault("pinned-master", file, database, key, &stamp), LoadResult::Loaded);
    EXPECT_EQ(database, PINNED_V2_TABLE);
    EXPECT_EQ(stamp, PINNED_V2_STAMP);

    // A version 1 file has no stamp to give.
    Secret old = bytes_of(PINNED);
    SealKey old_key;
    Database old_table;
    EXPECT_EQ(unlock_vault("pinned-master", old, old_table, old_key, &stamp), LoadResult::Loaded);
    EXPECT_EQ(stamp, SealedStamp{});
}

// Made by tests/sealed_reference.py, not by vardeko's writer: the details
// and deletions the format's description gives, read as it gives them.
TEST(SealedFormat, ALiteralVersion3FileOpensToItsDetailsAndDeletions) {
    Secret file = bytes_of(PINNED_V3);
    EXPECT_EQ(sealed_header_problem(file), std::nullopt);
    Database database;
    SealKey key;
    SealedStamp stamp;
    ASSERT_EQ(unlock_vault("pinned-master", file, database, key, &stamp), LoadResult::Loaded);
    EXPECT_EQ(stamp, PINNED_V3_STAMP);
    EXPECT_EQ(database.deletions(), (Deletions{{"old-bank", 1699000000}, {"zeta", 1700000500}}));
    ASSERT_EQ(database.size(), 3u);
    EXPECT_EQ(database.find("mail"), "m4il");
    EXPECT_EQ(database.find_entry("mail")->details, "");
    EXPECT_EQ(database.find("bank"), "s3cret pass");
    const std::optional<EntryDetails> bank = decode_details(database.find_entry("bank")->details);
    ASSERT_TRUE(bank.has_value());
    EXPECT_EQ(bank->username, "joe");
    EXPECT_EQ(bank->url, "https://bank.example/login");
    EXPECT_EQ(bank->notes, "first line\nsecond line\n");
    EXPECT_EQ(bank->group, "Finance/Bank");
    EXPECT_EQ(bank->otp, "otpauth://totp/bank?secret=JBSWY3DPEHPK3PXP");
    EXPECT_EQ(bank->created, 1700000000);
    EXPECT_EQ(bank->modified, 1700086400);
    EXPECT_EQ(bank->custom, (decltype(bank->custom){{"PIN", "1234", true}, {"branch", "north", false}}));
    EXPECT_EQ(bank->history, (decltype(bank->history){{"older pass", 1690000000}, {"old pass", 1695000000}}));
    const std::optional<EntryDetails> colon = decode_details(database.find_entry("a:b")->details);
    ASSERT_TRUE(colon.has_value());
    EntryDetails only_notes;
    only_notes.notes = "only notes, and a colon:";
    EXPECT_EQ(*colon, only_notes);
    EXPECT_EQ(database.find("a:b"), "c");
    // The same table as the other tests use it.
    EXPECT_EQ(database, pinned_v3_table());
}

// Made by tests/sealed_reference.py: what version 4 added, read as the
// format's description gives it.
TEST(SealedFormat, ALiteralVersion4FileOpensToItsTagsAttachmentsVersionsAndChangeTimes) {
    Secret file = bytes_of(PINNED_V4);
    EXPECT_EQ(sealed_header_problem(file), std::nullopt);
    Database database;
    SealKey key;
    SealedStamp stamp;
    ASSERT_EQ(unlock_vault("pinned-master", file, database, key, &stamp), LoadResult::Loaded);
    EXPECT_EQ(stamp, PINNED_V4_STAMP);
    EXPECT_EQ(database.deletions(), (Deletions{{"old-bank", 1699000000}}));
    ASSERT_EQ(database.size(), 3u);
    EXPECT_EQ(database.find_entry("mail")->details, "");
    EXPECT_EQ(database.find("bank"), "s3cret pass");
    const std::optional<EntryDetails> bank = decode_details(database.find_entry("bank")->details);
    ASSERT_TRUE(bank.has_value());
    EXPECT_EQ(bank->tags, (Tags{"money", "work"}));
    EXPECT_EQ(bank->expires, 1893456000);
    ASSERT_EQ(bank->attachments.size(), 2u);
    EXPECT_EQ(bank->attachments[0].name, "id_ed25519");
    EXPECT_EQ(bank->attachments[0].bytes, std::string_view("-----BEGIN KEY-----\n\0\xff\n", 23));
    EXPECT_EQ(bank->attachments[1], (Attachment{"empty", ""}));
    ASSERT_EQ(bank->history.size(), 2u);
    EXPECT_EQ(bank->history[0].password, "old pass");
    EXPECT_EQ(bank->history[0].replaced_at, 1700100000);
    EXPECT_EQ(bank->history[0].fields.url, "https://bank.example/");
    EXPECT_EQ(bank->history[0].fields.custom, (decltype(bank->custom){{"PIN", "0000", true}}));
    EXPECT_EQ(bank->history[0].fields.attachments, (Attachments{bank->attachments[0]}));
    EXPECT_EQ(bank->history[1], (EarlierVersion{"older", 1700150000}));
    EXPECT_EQ(changed_time(*bank, TimedField::Password), 1700150000);
    EXPECT_EQ(changed_time(*bank, TimedField::Attachment, "empty"), 1700200000);
    EXPECT_EQ(changed_time(*bank, TimedField::Custom, "pin"), 1700100000);
    // Named by none: unchanged since the entry was made.
    EXPECT_EQ(changed_time(*bank, TimedField::ExpiryDate), 1700000000);
    EXPECT_EQ(decode_details(database.find_entry("notes")->details).value().notes, "only notes, and a colon:\n");
    EXPECT_EQ(database, pinned_v4_table());
}

// Keys and passwords of any bytes, the separators of version 1, NUL and
// bytes above ASCII among them, and empty ones, come back as they went in,
// with the stamp as given; the key kept for the run opens the file
// without the password.
TEST(SealedFormat, RoundTripsAnyBytesWithTheStampAndKeepsTheKeyForTheNextSave) {
    SealKey key = new_seal_key("master", CHEAP);
    ASSERT_FALSE(key.empty());
    const Database table = {{"a", "1"},
                            {"b", "pass word"},
                            {"c,d", "e:f"},
                            {"k:", ",p,"},
                            {"", "empty key"},
                            {std::string("n\0l", 3), std::string("\0", 1)},
                            {"\xff\x80", "\x89VDKSEAL"}};
    const SealedStamp stamp{new_vault_id(), 0x0102030405060708};
    ASSERT_EQ(stamp.vault_id.size(), VAULT_ID_SIZE);
    Secret file = seal_sealed(key, table, stamp);
    Database database;
    SealKey kept = key;
    SealedStamp read;
    EXPECT_EQ(unlock_vault("", file, database, kept, &read), LoadResult::Loaded);  // the kept key, no password
    EXPECT_EQ(database, table);
    EXPECT_EQ(read, stamp);
    for (const Database::Entry entry : table) {
        EXPECT_EQ(database.find(entry.key), entry.password) << entry.key;
    }
}

// Every new key (seal, reset) draws its own salt and every save its own
// nonce, as the file shows them: a salt or nonce drawn once and used again
// would let files of the same vault be told apart or attacked together.
TEST(SealedFormat, EverySealDrawsItsOwnSaltAndNonce) {
    const Database table = {{"bank", "1"}};
    const SealedStamp stamp{std::string(VAULT_ID_SIZE, 'i'), 1};
    const std::size_t salt_at = 23;
    const std::size_t nonce_at = salt_at + 32 + 1;
    std::set<std::string> salts;
    std::set<std::string> nonces;
    for (int key_number = 0; key_number < 3; ++key_number) {
        const SealKey key = new_seal_key("master", CHEAP);
        for (int save = 0; save < 2; ++save) {
            Secret file = seal_sealed(key, table, stamp);
            salts.emplace(std::string_view(file).substr(salt_at, 32));
            nonces.emplace(std::string_view(file).substr(nonce_at, 12));
            Database database;
            SealKey opened;
            ASSERT_EQ(unlock_vault("master", file, database, opened), LoadResult::Loaded);
        }
    }
    EXPECT_EQ(salts.size(), 3u);
    EXPECT_EQ(nonces.size(), 6u);
}

// Raised to vardeko's own where weaker, never lowered.
TEST(SealedFormat, StrengthenedParametersRaiseWhatFallsShortOnly) {
    const std::pair<SealParameters, SealParameters> cases[] = {
        {{8 * 1024, 1, 1}, {64 * 1024, 3, 1}},
        {{128 * 1024, 1, 2}, {128 * 1024, 3, 2}},
        {{16 * 1024, 6, 1}, {64 * 1024, 6, 1}},
        {{64 * 1024, 3, 1}, {64 * 1024, 3, 1}},
        {{256 * 1024, 10, 8}, {256 * 1024, 10, 8}},
    };
    for (const auto& [file, expected] : cases) {
        EXPECT_EQ(strengthened(file), expected) << file.memory_kib << " " << file.passes;
    }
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

// A sealed file whose first byte was damaged below 0x80 keeps the seven
// bytes after it: damaged, never legacy, however short it was cut. No
// legacy file holds one of those seven where it stands, whatever its master
// password: each is a capital letter of the marker XOR a printable byte, a
// control byte, where the magic has a capital letter.
TEST(SealedFormat, AFirstByteDamagedBelow0x80IsDamagedButNoLegacyFileIsTakenForIt) {
    const Secret pinned = bytes_of(PINNED_V2);
    for (const int first : {0x09, 0x00, 'V' ^ 'a', 0x7f}) {
        for (const std::size_t size : {pinned.size(), SEALED_MAGIC.size(), std::size_t{2}}) {
            SCOPED_TRACE(std::to_string(first) + " in " + std::to_string(size) + " bytes");
            Secret file = pinned.substr(0, size);
            file[0] = static_cast<char>(first);
            Database database;
            SealKey key;
            EXPECT_EQ(unlock_vault("pinned-master", file, database, key), LoadResult::Damaged);
        }
    }
    // Each printable byte in every place of the password that the magic's
    // bytes meet.
    for (int byte = 0x20; byte <= 0x7e; ++byte) {
        const std::string password(SEALED_MAGIC.size(), static_cast<char>(byte));
        EXPECT_FALSE(begins_like_sealed(seal_database(password, {{"LDKSEAL", "1"}}))) << byte;
    }
}

// Every single-byte change is refused: in the header as a wrong password
// or a damaged (or unreadable) file, in the body and tag as damaged.
TEST(SealedFormat, EverySingleByteChangeIsRefused) {
    const std::pair<std::string_view, std::size_t> files[] = {
        {PINNED, 23 + 32 + 1 + 12 + 32},
        {PINNED_V2, 23 + 32 + 1 + 12 + 16 + 8 + 32},
        {PINNED_V3, 23 + 32 + 1 + 12 + 16 + 8 + 32},
    };
    for (const auto& [hex, body] : files) {
        const Secret pinned = bytes_of(hex);
        for (std::size_t at = 0; at < pinned.size(); ++at) {
            SCOPED_TRACE(at);
            Secret file = pinned;
            file[at] = static_cast<char>(file[at] ^ 0x01);
            Database database;
            SealKey key;
            const LoadResult result = unlock_vault("pinned-master", file, database, key);
            if (at < SEALED_MAGIC.size()) {
                // A damaged magic: never read as a legacy file.
                EXPECT_EQ(result, LoadResult::Damaged);
            } else if (at < body) {
                EXPECT_TRUE(result == LoadResult::WrongPassword || result == LoadResult::Damaged) << int(result);
            } else {
                EXPECT_EQ(result, LoadResult::Damaged);
            }
            EXPECT_TRUE(database.empty());
        }
    }
}

// A large vault is decrypted a piece of 64 KiB at a time, its entries read
// as each piece comes, and taken only once the whole is authentic: entries
// across the pieces, one larger than a piece (an attachment), and a byte
// changed in each piece, the last included, after the entries before it
// were read.
TEST(SealedFormat, ReadsEntriesAcrossThePiecesOfItsDecryptionAndTakesThemOnlyWhenAuthentic) {
    const std::size_t PIECE = 64 * 1024;
    SealKey key = new_seal_key("master", CHEAP);
    ASSERT_FALSE(key.empty());
    Database table;
    std::vector<Database::Entry> entries;
    std::vector<Secret> texts;
    const std::size_t ENTRIES = 6000;
    texts.reserve(3 * ENTRIES);
    for (std::size_t i = 0; i < ENTRIES; ++i) {
        char key_text[32];
        std::snprintf(key_text, sizeof key_text, "entry:%05zu,", i);
        texts.emplace_back(key_text);
        texts.emplace_back(std::string(5 + i % 50, static_cast<char>('a' + i % 26)));
        EntryDetails details;
        details.username = "user" + std::to_string(i);
        if (i == ENTRIES / 2) {
            details.attachments.push_back({"big.bin", Secret(2 * PIECE + 7, 'b')});
        }
        texts.push_back(encode_details(details));
    }
    for (std::size_t i = 0; i < ENTRIES; ++i) {
        entries.push_back({texts[3 * i], texts[3 * i + 1], texts[3 * i + 2]});
    }
    table.set_all(entries);
    const Secret sealed = seal_sealed(key, table, {new_vault_id(), 1});
    ASSERT_GT(sealed.size(), 4 * PIECE);
    {
        Secret file = sealed;
        Database database;
        SealKey kept = key;
        ASSERT_EQ(unlock_vault("", file, database, kept), LoadResult::Loaded);
        EXPECT_EQ(database, table);
    }
    const std::size_t body = sealed.size() - crypto::AEAD_TAG_SIZE - (sealed.size() - crypto::AEAD_TAG_SIZE) % PIECE;
    for (const std::size_t at : {std::size_t{PIECE}, 2 * PIECE + 1, 3 * PIECE - 1, body + 3, sealed.size() - 1}) {
        SCOPED_TRACE(at);
        Secret file = sealed;
        file[at] = static_cast<char>(file[at] ^ 0x20);
        Database database = {{"kept", "1"}};
        SealKey kept = key;
        EXPECT_EQ(unlock_vault("", file, database, kept), LoadResult::Damaged);
        EXPECT_EQ(database, (Database{{"kept", "1"}}));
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
        {"a later version", 8, "\x05", "format version 5, this vardeko reads versions 1 to 4"},
        {"no version", 8, std::string(1, '\0'), "format version 0"},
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
    ASSERT_TRUE(
        save_database(out, "two words", {{"bank", "pass word"}, {"mail", ""}, {"a,b", "c:d"}}, {}, real_system(), &key)
            .ok());
}
