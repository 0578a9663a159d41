// The sealed file's plaintext records: what parses, at its edges, and
// what does not, in each version.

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
    // An empty table sealed by the real writer lends a valid header, nonce included; its
    // ciphertext is cut off below and replaced.
    const Secret empty = seal_sealed(key, {}, {std::string(VAULT_ID_SIZE, 'i'), 1});
    // Everything before the ciphertext: 23 bytes, the salt, 1 byte, the 12-byte nonce, the vault
    // id, 8 bytes more and the HMAC. A change of this layout has to be followed here and in the
    // offsets 8 and 24 below.
    const std::size_t header = 23 + key.salt.size() + 1 + 12 + VAULT_ID_SIZE + 8 + crypto::HMAC_SIZE;
    Secret file = empty.substr(0, header);
    // The version has to be set before the check is computed, since the check covers this byte.
    file[8] = static_cast<char>(version);
    const std::size_t check = header - crypto::HMAC_SIZE;
    unsigned char mac[crypto::HMAC_SIZE];
    // The key holds two keys in a row: the first AEAD_KEY_SIZE bytes encrypt, the rest
    // authenticate the header. The check covers the header up to the check itself.
    crypto::hmac_sha256(std::string_view(key.key).substr(crypto::AEAD_KEY_SIZE), std::string_view(file).substr(0, check),
                        mac);
    file.replace(check, crypto::HMAC_SIZE, reinterpret_cast<const char*>(mac), crypto::HMAC_SIZE);
    file += plaintext;
    // Room for the tag is made before the pointers used for sealing are taken, as growing the
    // string may move its bytes. The plaintext is then encrypted where it lies.
    file.append(crypto::AEAD_TAG_SIZE, '\0');
    const auto* nonce = reinterpret_cast<const unsigned char*>(file.data() + 24 + key.salt.size());
    // The whole header, check included, goes in as associated data, so it must be final by now.
    EXPECT_TRUE(crypto::aead_seal(reinterpret_cast<const unsigned char*>(key.key.data()), nonce,
                                  std::string_view(file).substr(0, header), file.data() + header, plaintext.size(),
                                  reinterpret_cast<unsigned char*>(file.data() + header + plaintext.size())));
    return file;
}

// Least significant byte first, whatever the machine's own order: 40 becomes 28 00 00 00 in hex.
std::string le32(std::uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    }
    return bytes;
}

// Goes through the unsigned type so that a time before 1970 keeps its two's complement bits: -5
// becomes fb followed by seven ff bytes. The low half comes first.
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
    // Empty details still take their length of four zero bytes, so the shortest entry is 12 bytes.
    return record(key, password) + sized(details);
}

// The counts are given apart from the contents, so that a case can announce more entries than it
// holds. The count of deletions is written even when it is 0.
std::string table3(std::uint32_t count, const std::string& entries, std::uint32_t deleted = 0,
                   const std::string& deletions = {}) {
    return le32(count) + entries + le32(deleted) + deletions;
}

std::string deletion(std::string_view key, std::int64_t when) {
    return sized(key) + le64(when);
}

// A tag byte, a length and the value: field(1, "joe") is 1 + 4 + 3 = 8 bytes.
std::string field(unsigned char tag, std::string_view value) {
    return std::string(1, static_cast<char>(tag)) + sized(value);
}

// The value has no length of its own and runs to the end of the field. For custom(0, "pin", "1")
// the field's length is 1 + 4 + 3 + 1 = 9.
std::string custom(unsigned char flags, std::string_view name, std::string_view value) {
    return field(8, std::string(1, static_cast<char>(flags)) + sized(name) + std::string(value));
}

// "old" + std::to_string(n) trips a false -Wrestrict of the Windows cross
// compiler at -O3.
std::string numbered(std::string name, std::int64_t number) {
    name += std::to_string(number);
    return name;
}

// Each field holds an 8-byte time and then the password, up to the field's end: 1000 with old0,
// 1001 with old1 and so on.
std::string earlier_passwords(int count) {
    std::string fields;
    for (int i = 0; i < count; ++i) {
        fields += field(9, le64(1000 + i) + numbered("old", i));
    }
    return fields;
}

}  // namespace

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
    // In the first case a key of 40 bytes is announced with 4 + 4 + 1 = 9 left; details of 30 have
    // 8 + 4 = 12 left, counting the deletions' count. Version 2 records taken as version 3 give 4,
    // the length of "bank", as their count of entries, and the letters themselves as the next
    // length. Tags may not fall, and while 8 and 9 may repeat, 1 and 6 may not.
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
        // The marker is right in each case, so the refusal has to come from what follows it.
        Secret file = reseal(key, c.version, marker + c.records);
        Database database;
        SealKey opened;
        EXPECT_EQ(unlock_vault("master", file, database, opened), LoadResult::Damaged);
        // Holds for the last case too, where the first entry is good and the second is not:
        // nothing read so far may be handed out.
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
    // An empty value is allowed where an empty name is not, and "PINS" differs from "pin" by a
    // letter, so the two do not clash without case.
    full.custom = {{"pin", "", false}, {"PINS", "2", true}};
    const std::string joe = field(1, "joe") + field(6, le64(1700000000));
    // Ten is the most that opens: the test before has 11 refused.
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
    // The marker alone is a version 2 file without entries, while version 3 needs both counts, 8
    // zero bytes. In the last case the empty key is valid and sorts before "bank", and a deletion
    // at -5 is older than 1970.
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
