// The sealed vault file: what it opens to, what it refuses, and what a
// legacy file can never be taken for.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "crypto/crypto.h"
#include "printers.h"
#include "sample_vaults.h"
#include "vault/entry_details.h"
#include "vault/sealed_format.h"
#include "vault/vault_file.h"

using namespace vardeko;

using ::testing::HasSubstr;

namespace {

// Cheap to derive: the format's floor, so that tests do not wait on
// Argon2's full cost.
const SealParameters CHEAP{8 * 1024, 1, 1};

// A sealed file of `version` (2 or 3) with `plaintext` sealed in it under
// the key: contents that vardeko's writer never produces. The header is
// the writer's, its version byte and check made again.
Secret reseal(const SealKey& key, std::uint8_t version, std::string_view plaintext) {
    const Secret empty = seal_sealed(key, {}, {std::string(VAULT_ID_SIZE, 'i'), 1});
    const std::size_t header = 23 + key.salt.size() + 1 + 12 + VAULT_ID_SIZE + 8 + crypto::HMAC_SIZE;
    Secret file = empty.substr(0, header);
    file[8] = static_cast<char>(version);
    const std::size_t check = header - crypto::HMAC_SIZE;
    unsigned char mac[crypto::HMAC_SIZE];
    crypto::hmac_sha256(std::string_view(key.key).substr(crypto::AEAD_KEY_SIZE), std::string_view(file).substr(0, check),
                        mac);
    file.replace(check, crypto::HMAC_SIZE, reinterpret_cast<const char*>(mac), crypto::HMAC_SIZE);
    file += plaintext;
    file.append(crypto::AEAD_TAG_SIZE, '\0');
    const auto* nonce = reinterpret_cast<const unsigned char*>(file.data() + 24 + key.salt.size());
    EXPECT_TRUE(crypto::aead_seal(reinterpret_cast<const unsigned char*>(key.key.data()), nonce,
                                  std::string_view(file).substr(0, header), file.data() + header, plaintext.size(),
                                  reinterpret_cast<unsigned char*>(file.data() + header + plaintext.size())));
    return file;
}

std::string le32(std::uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    }
    return bytes;
}

std::string le64(std::int64_t value) {
    const auto bits = static_cast<std::uint64_t>(value);
    return le32(static_cast<std::uint32_t>(bits)) + le32(static_cast<std::uint32_t>(bits >> 32));
}

std::string sized(std::string_view bytes) {
    return le32(static_cast<std::uint32_t>(bytes.size())) + std::string(bytes);
}

std::string record(std::string_view key, std::string_view password) {
    return sized(key) + sized(password);
}

// Version 3's plaintext after the marker.
std::string entry3(std::string_view key, std::string_view password, std::string_view details = {}) {
    return record(key, password) + sized(details);
}

std::string table3(std::uint32_t count, const std::string& entries, std::uint32_t deleted = 0,
                   const std::string& deletions = {}) {
    return le32(count) + entries + le32(deleted) + deletions;
}

std::string deletion(std::string_view key, std::int64_t when) {
    return sized(key) + le64(when);
}

std::string field(unsigned char tag, std::string_view value) {
    return std::string(1, static_cast<char>(tag)) + sized(value);
}

std::string custom(unsigned char flags, std::string_view name, std::string_view value) {
    return field(8, std::string(1, static_cast<char>(flags)) + sized(name) + std::string(value));
}

// "old" + std::to_string(n) trips a false -Wrestrict of the Windows cross
// compiler at -O3.
std::string numbered(std::string name, std::int64_t number) {
    name += std::to_string(number);
    return name;
}

std::string earlier_passwords(int count) {
    std::string fields;
    for (int i = 0; i < count; ++i) {
        fields += field(9, le64(1000 + i) + numbered("old", i));
    }
    return fields;
}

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

// Contents that pass authentication but do not parse as entries come from
// a faulty writer: refused as damaged, never opened with entries dropped
// or cut.
TEST(SealedFormat, RecordsThatDoNotParseMakeTheFileDamaged) {
    const SealKey key = new_seal_key("master", CHEAP);
    const std::string marker = DATABASE_MARKER;
    const std::string joe = field(1, "joe");
    struct Case {
        std::string why;
        std::uint8_t version;
        std::string records;
    };
    const Case cases[] = {
        {"a key longer than the rest", 2, le32(40) + "bank" + le32(1) + "1"},
        {"a password longer than the rest", 2, record("bank", "1") + le32(2) + "ok" + le32(9) + "short"},
        {"a length cut short", 2, record("bank", "1") + "\x03\x00"},
        {"keys out of order", 2, record("mail", "1") + record("bank", "2")},
        {"a key twice", 2, record("bank", "1") + record("bank", "2")},
        {"version 3 without its counts", 3, record("bank", "1")},
        {"a count larger than the entries", 3, table3(2, entry3("bank", "1"))},
        {"a count of entries past any the file could hold", 3, table3(0xffffffff, entry3("bank", "1"))},
        {"keys out of order in version 3", 3, table3(2, entry3("mail", "1") + entry3("bank", "2"))},
        {"details longer than the rest", 3, table3(1, record("bank", "1") + le32(30) + joe)},
        {"bytes after the deletions", 3, table3(1, entry3("bank", "1"), 1, deletion("old", 5)) + "x"},
        {"no count of deletions", 3, le32(1) + entry3("bank", "1")},
        {"a deletion cut inside its time", 3, table3(0, "", 1, sized("old") + "\x05\x00")},
        {"deletions out of order", 3, table3(0, "", 2, deletion("old", 5) + deletion("gone", 6))},
        {"a deletion twice", 3, table3(0, "", 2, deletion("old", 5) + deletion("old", 6))},
        {"an unknown tag", 3, table3(1, entry3("bank", "1", joe + field(10, "x")))},
        {"tag 0", 3, table3(1, entry3("bank", "1", field(0, "x")))},
        {"tags out of order", 3, table3(1, entry3("bank", "1", field(3, "notes") + joe))},
        {"a custom field before a standard one", 3, table3(1, entry3("bank", "1", custom(0, "pin", "1") + joe))},
        {"an earlier password before a custom field", 3,
         table3(1, entry3("bank", "1", earlier_passwords(1) + custom(0, "pin", "1")))},
        {"a standard field twice", 3, table3(1, entry3("bank", "1", joe + joe))},
        {"a time twice", 3, table3(1, entry3("bank", "1", field(6, le64(1)) + field(6, le64(2))))},
        {"a time of 4 bytes", 3, table3(1, entry3("bank", "1", field(6, le32(1700000000))))},
        {"a time of 9 bytes", 3, table3(1, entry3("bank", "1", field(7, le64(1700000000) + "x")))},
        {"a field's length past the details", 3, table3(1, entry3("bank", "1", joe + "\x02" + le32(9) + "x"))},
        {"a field cut inside its length", 3, table3(1, entry3("bank", "1", joe + "\x02\x01"))},
        {"a custom field with an empty name", 3, table3(1, entry3("bank", "1", custom(0, "", "1")))},
        {"a custom field's name past its value", 3,
         table3(1, entry3("bank", "1", field(8, std::string(1, '\0') + le32(9) + "pin")))},
        {"a custom field of unknown flags", 3, table3(1, entry3("bank", "1", custom(2, "pin", "1")))},
        {"custom names equal without case", 3,
         table3(1, entry3("bank", "1", custom(0, "Pin", "1") + custom(1, "pIN", "2")))},
        {"11 earlier passwords", 3, table3(1, entry3("bank", "1", earlier_passwords(11)))},
        {"an empty earlier password", 3, table3(1, entry3("bank", "1", field(9, le64(5))))},
        {"an earlier password cut inside its time", 3, table3(1, entry3("bank", "1", field(9, "\x05")))},
        {"an empty user name", 3, table3(1, entry3("bank", "1", field(1, "")))},
        {"an empty one-time code", 3, table3(1, entry3("bank", "1", field(5, "")))},
        {"bad details after good ones", 3,
         table3(2, entry3("bank", "1", joe) + entry3("mail", "2", field(4, "")))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Secret file = reseal(key, c.version, marker + c.records);
        Database database;
        SealKey opened;
        EXPECT_EQ(unlock_vault("master", file, database, opened), LoadResult::Damaged);
        EXPECT_TRUE(database.empty());
        EXPECT_TRUE(database.deletions().empty());
    }
}

// What each version may hold, at the edges of what parses: version 2
// files still open, and version 3 takes details up to the limits.
TEST(SealedFormat, RecordsAtTheEdgesOfWhatParsesOpen) {
    const SealKey key = new_seal_key("master", CHEAP);
    const std::string marker = DATABASE_MARKER;
    EntryDetails full;
    full.username = "joe";
    full.url = "u";
    full.notes = "a\nb";
    full.group = "g/h";
    full.otp = "JBSWY3DP";
    full.created = -1;
    full.modified = 1700000000;
    full.custom = {{"pin", "", false}, {"PINS", "2", true}};
    const std::string joe = field(1, "joe") + field(6, le64(1700000000));
    for (int i = 0; i < 10; ++i) {
        full.history.push_back({Secret(numbered("old", i)), 1000 + i});
    }
    struct Case {
        std::string why;
        std::uint8_t version;
        std::string records;
        Database table;
        Deletions deletions;
    };
    const Case cases[] = {
        {"version 2", 2, record("bank", "1") + record("mail", ""), {{"bank", "1"}, {"mail", ""}}, {}},
        {"an empty version 2 table", 2, "", {}, {}},
        {"an empty version 3 table", 3, table3(0, ""), {}, {}},
        {"every field, 10 earlier passwords, names that differ in more than case, times before 1970", 3,
         table3(2,
                entry3("", "", std::string(encode_details(full))) + entry3("bank", "1", joe),
                2, deletion("", -5) + deletion("old", 1700000000)),
         {{"", "", encode_details(full)}, {"bank", "1", joe}},
         {{"", -5}, {"old", 1700000000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Secret file = reseal(key, c.version, marker + c.records);
        Database database;
        SealKey opened;
        ASSERT_EQ(unlock_vault("master", file, database, opened), LoadResult::Loaded);
        EXPECT_EQ(database, c.table);
        EXPECT_EQ(database.deletions(), c.deletions);
    }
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

TEST(SealedFormat, HeadersThisVersionCannotReadSayWhy) {
    const Secret pinned = bytes_of(PINNED);
    struct Case {
        std::string why;
        std::size_t at;
        std::string bytes;
        std::string problem;
    };
    const Case cases[] = {
        {"a later version", 8, "\x04", "format version 4, this vardeko reads versions 1 to 3"},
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
