// The legacy file format: cipher, records, and the check that a password
// reads the file as a vault.

#include "vault/vault_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <system_error>

#include "printers.h"
#include "sample_vaults.h"
#include "temp_directory.h"

using namespace vardeko;

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// XOR with the same key undoes itself, so running the cipher over the sealed bytes gives back the
// marker and records. They are copied into a plain string before the temporary Secret is gone.
std::string plaintext_of(const Secret& master_password, const Database& database) {
    return std::string(std::string_view(xor_cipher(master_password, seal_database(master_password, database))));
}

}  // namespace

// The data holds each byte value once, zero and the high ones included, so a cipher that stopped
// at a zero byte or mishandled signed chars would fail.
TEST(XorCipher, RoundTripsEveryByteValueUnderKeysOfEveryShape) {
    Secret every_byte;
    for (int value = 0; value < 256; ++value) {
        every_byte.push_back(static_cast<char>(value));
    }
    // The keys are one byte, a few bytes, two bytes given with their length, and 300 bytes, which
    // is longer than the 256 bytes of data and so is never used up.
    for (const Secret& key : {Secret("k"), Secret("master"), Secret("\x7e\x20", 2),
                                  Secret(300, 'x')}) {
        SCOPED_TRACE(key);
        const Secret sealed = xor_cipher(key, every_byte);
        EXPECT_EQ(sealed.size(), every_byte.size());
        // Holds because these keys contain no zero byte; a zero key byte would leave the data
        // under it as it was.
        EXPECT_NE(sealed, every_byte);
        EXPECT_EQ(xor_cipher(key, sealed), every_byte);
    }
}

TEST(XorCipher, ReusesKeyBytesInOrder) {
    const Secret key = "\x01\x02\x04";
    // Zero bytes XORed with the key show the pad itself: 1, 2, 4, then 1, 2, 4 and 1 again for the
    // seventh byte.
    EXPECT_EQ(xor_cipher(key, Secret(7, '\0')), Secret("\x01\x02\x04\x01\x02\x04\x01", 7));
    EXPECT_EQ(xor_cipher(key, ""), "");
}

TEST(SealDatabase, WritesMarkerThenSortedRecords) {
    // Every existing vault starts with this marker: it can never change.
    EXPECT_EQ(DATABASE_MARKER, "VARDEKO");
    // Given out of order on purpose. Records are written in byte order, where B (0x42) comes
    // before a (0x61), hence B, a, b.
    const Database set_in_any_order = {{"b", "2"}, {"a", "1"}, {"B", "0"}};
    EXPECT_EQ(plaintext_of("pw", set_in_any_order), "VARDEKOB,0:a,1:b,2");
    EXPECT_EQ(plaintext_of("pw", {{"bank", "secret"}}), "VARDEKObank,secret");
    EXPECT_EQ(plaintext_of("pw", {}), "VARDEKO");
}

// The keys a and ab check that one key being the beginning of another does not mix up their
// records.
TEST(UnlockDatabase, RoundTripsATable) {
    const Database stored = {{"bank", "s3cret pass"}, {"mail", ""}, {"a", "x"}, {"ab", "y"}};
    Database loaded;
    ASSERT_EQ(unlock_database("master", seal_database("master", stored), loaded), LoadResult::Loaded);
    EXPECT_EQ(loaded, stored);
}

// Every plaintext behind a marker loads as the records say; the ones that
// vardeko could not have written are flagged as doubtful.
TEST(UnlockDatabase, ReadsRecordsAsTheFileHasThemAndDoubtsWhatVardekoNeverWrites) {
    struct Case {
        std::string why;
        Secret records;
        Database expected;
        LoadResult result;
    };
    // Records are split at ':' and each one at its ','. A password ends at a second ',', so
    // a,1,2,3 loads as 1 and is not even doubted. In a,p:w:b,4 the piece w has no ',' and is
    // dropped, which makes the load doubtful. Doubtful loads still fill the table, and a repeated
    // key takes its last value.
    const Case cases[] = {
        {"the empty table", "", {}, LoadResult::Loaded},
        {"as written", "a,1:b,2", {{"a", "1"}, {"b", "2"}}, LoadResult::Loaded},
        {"bytes above 0x7f in a key", "caf\xc3\xa9,1", {{"caf\xc3\xa9", "1"}}, LoadResult::Loaded},
        {"an empty password", "a,:b,2", {{"a", ""}, {"b", "2"}}, LoadResult::Loaded},
        {"a ',' in a password", "a,1,2,3:b,4", {{"a", "1"}, {"b", "4"}}, LoadResult::Loaded},
        {"a ':' in a stored password", "a,p:w:b,4", {{"a", "p"}, {"b", "4"}}, LoadResult::Doubtful},
        {"a record after the last", "b,4:", {{"b", "4"}}, LoadResult::Doubtful},
        {"a second ',' and a record without one", "a,1,2:b", {{"a", "1"}}, LoadResult::Doubtful},
        {"a repeated key, the later wins", "a,1:a,2", {{"a", "2"}}, LoadResult::Doubtful},
        {"keys out of order", "b,1:a,2", {{"a", "2"}, {"b", "1"}}, LoadResult::Doubtful},
        {"a key again after others", "b,1:a,2:b,3:c,4", {{"a", "2"}, {"b", "3"}, {"c", "4"}}, LoadResult::Doubtful},
        {"empty records", "a,1::b,2", {{"a", "1"}, {"b", "2"}}, LoadResult::Doubtful},
        {"an empty key", ",empty-key", {{"", "empty-key"}}, LoadResult::Doubtful},
        {"a space in a key", "my bank,1", {{"my bank", "1"}}, LoadResult::Doubtful},
        {"a damaged byte", "a,1:b\x01,2", {{"a", "1"}, {"b\x01", "2"}}, LoadResult::Doubtful},
        {"a delete byte", "a,1\x7f", {{"a", "1\x7f"}}, LoadResult::Doubtful},
        {"bytes above 0x7f in a password", "caf\xc3\xa9,p\x9e", {{"caf\xc3\xa9", "p\x9e"}}, LoadResult::Doubtful},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Database loaded;
        // The cipher is applied directly to the marker and raw records because seal_database
        // starts from a table and could not produce most of these texts.
        EXPECT_EQ(unlock_database("k3y", xor_cipher("k3y", Secret(DATABASE_MARKER) + c.records), loaded), c.result);
        EXPECT_EQ(loaded, c.expected);
    }
}

// As many ':' and ',' as vardeko writes, but not one ',' a record: the
// separators must alternate, not merely add up.
TEST(UnlockDatabase, DoubtsRecordsWhoseSeparatorsAddUpWithoutAlternating) {
    struct Case {
        Secret records;
        Database expected;
    };
    const Case cases[] = {
        {"a,1:b:c,2,3", {{"a", "1"}, {"c", "2"}}},
        {"a:b,1,2", {{"b", "1"}}},
        {"a,1:b,2:c:d,3,4:e,5", {{"a", "1"}, {"b", "2"}, {"d", "3"}, {"e", "5"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.records));
        Database loaded;
        EXPECT_EQ(unlock_database("k3y", xor_cipher("k3y", Secret(DATABASE_MARKER) + c.records), loaded),
                  LoadResult::Doubtful);
        EXPECT_EQ(loaded, c.expected);
    }
}

// A large vault's records are judged in pieces of about 4 KiB (whole master
// passwords), 64 bytes at a time: a fault in a record across, before or
// after such a boundary is judged as anywhere else.
TEST(UnlockDatabase, JudgesRecordsAlikeOnEitherSideOfTheBoundariesOfItsPieces) {
    Secret records;
    Database stored;
    for (int i = 0; records.size() < 3 * 4096; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "key%05d", i);
        const std::string password(static_cast<std::size_t>(5 + i % 37), static_cast<char>('a' + i % 26));
        if (!records.empty()) {
            records += ':';
        }
        records += key;
        records += ',';
        records += password;
        stored.set(key, password);
    }
    // The record that holds the byte at `at`: where it starts and ends.
    const auto record_around = [&records](std::size_t at) {
        const std::size_t start = records.rfind(':', at == 0 ? 0 : at - 1);
        const std::size_t end = records.find(':', at);
        return std::pair{start == Secret::npos ? 0 : start + 1, end == Secret::npos ? records.size() : end};
    };
    struct Fault {
        const char* name;
        std::function<void(Secret&, std::size_t start, std::size_t end)> plant;
        LoadResult result;
    };
    const Fault faults[] = {
        {"none", [](Secret&, std::size_t, std::size_t) {}, LoadResult::Loaded},
        {"no ','", [](Secret& r, std::size_t start, std::size_t) { r[r.find(',', start)] = 'x'; }, LoadResult::Doubtful},
        {"a second ','", [](Secret& r, std::size_t, std::size_t end) { r[end - 1] = ','; }, LoadResult::Loaded},
        {"an empty key", [](Secret& r, std::size_t start, std::size_t) { r.erase(start, r.find(',', start) - start); },
         LoadResult::Doubtful},
        {"a key out of order", [](Secret& r, std::size_t start, std::size_t) { r[start] = 'z'; }, LoadResult::Doubtful},
        {"a key twice",
         [](Secret& r, std::size_t start, std::size_t end) {
             const Secret record = r.substr(start, end - start);
             r.insert(end, record);
             r.insert(end, 1, ':');
         },
         LoadResult::Doubtful},
        {"a space in a key", [](Secret& r, std::size_t start, std::size_t) { r[start + 1] = ' '; }, LoadResult::Doubtful},
    };
    // With "k3y" the pieces are 4098 bytes of the file, the marker's 7 first.
    for (const std::size_t boundary : {std::size_t{64}, std::size_t{4096 + 2 - 7}, std::size_t{2 * 4098 - 7}}) {
        for (std::size_t at = boundary - 4; at <= boundary + 4; ++at) {
            for (const Fault& fault : faults) {
                SCOPED_TRACE(std::string(fault.name) + " in the record holding byte " + std::to_string(at));
                Secret faulty = records;
                const auto [start, end] = record_around(at);
                fault.plant(faulty, start, end);
                Database loaded;
                EXPECT_EQ(unlock_database("k3y", xor_cipher("k3y", Secret(DATABASE_MARKER) + faulty), loaded),
                          fault.result);
                if (fault.result == LoadResult::Loaded && std::string_view(fault.name) == "none") {
                    EXPECT_EQ(loaded, stored);
                } else if (fault.result == LoadResult::Loaded) {
                    // The password ends at the second ','.
                    const std::string key = std::string(std::string_view(faulty).substr(start, 8));
                    EXPECT_EQ(loaded.find(key), std::string_view(faulty).substr(start + 9, end - start - 10));
                }
            }
        }
    }
}

namespace {

// Records of three pieces of the pass below: keys of 40 bytes that all
// share their first eight, so that each pair is told apart past them, and
// passwords with spaces (as passphrases have) or without. The first
// password is lengthened until a key holds the file's bytes from
// `boundary` - 3 to `boundary` + 2.
struct RecordsOverPieces {
    Secret records;
    Database stored;
    std::size_t key_start = 0;
    std::size_t comma = 0;
};
RecordsOverPieces records_over_pieces(std::size_t piece, bool spaced, std::size_t boundary) {
    for (std::size_t longer = 0;; ++longer) {
        RecordsOverPieces made;
        for (int i = 0; made.records.size() < 3 * piece; ++i) {
            char key[48];
            std::snprintf(key, sizeof key, "shared-prefix-%05d-%020d", i, i % 7);
            const std::string password = "word" + std::string(static_cast<std::size_t>(3 + i % 29), 'p') +
                                         std::string(i == 0 ? longer : 0, 'l') + (spaced ? " word" : "-word");
            made.records += made.records.empty() ? "" : ":";
            made.records += key;
            made.records += ',';
            made.records += password;
            made.stored.set(key, password);
        }
        const std::size_t at = boundary - DATABASE_MARKER.size();
        made.key_start = made.records.rfind(':', at) + 1;
        made.comma = made.records.find(',', made.key_start);
        if (made.key_start + 3 <= at && at + 3 <= made.comma) {
            return made;
        }
    }
}

}  // namespace

// The pass that deciphers a large vault judges it 4 KiB of the file at a
// time, each piece starting at its own place in the repeated master
// password: a key that begins in one piece and ends in the next, with its
// faults on either side, is judged as any other, under master passwords
// shorter and longer than a piece, and whether or not the pass has met a
// space elsewhere in the piece.
TEST(UnlockDatabase, JudgesKeysAcrossThePiecesOfItsPassUnderMasterPasswordsOfAnyLength) {
    const std::size_t PIECE = 4096;
    const std::size_t marker = DATABASE_MARKER.size();
    struct Fault {
        const char* name;
        // Plants the fault at byte `at` of the records, in the key from
        // `key_start` to `comma`.
        void (*plant)(Secret& records, std::size_t at, std::size_t key_start, std::size_t comma);
        LoadResult result;
    };
    const Fault faults[] = {
        {"none", [](Secret&, std::size_t, std::size_t, std::size_t) {}, LoadResult::Loaded},
        {"a space", [](Secret& r, std::size_t at, std::size_t, std::size_t) { r[at] = ' '; }, LoadResult::Doubtful},
        {"a ':'", [](Secret& r, std::size_t at, std::size_t, std::size_t) { r[at] = ':'; }, LoadResult::Doubtful},
        {"a control byte", [](Secret& r, std::size_t at, std::size_t, std::size_t) { r[at] = '\t'; },
         LoadResult::Doubtful},
        // Lower than the key before it, past the shared first eight bytes.
        {"a key out of order",
         [](Secret& r, std::size_t, std::size_t key_start, std::size_t) { r[key_start + 14] = '!'; },
         LoadResult::Doubtful},
        {"the key before again",
         [](Secret& r, std::size_t, std::size_t key_start, std::size_t comma) {
             const std::size_t before = r.rfind(':', key_start - 2) + 1;
             r.replace(key_start, comma - key_start, r.substr(before, r.find(',', before) - before));
         },
         LoadResult::Doubtful},
    };
    const Secret masters[] = {"k", "k3y", "seven77", "correct horse battery staple", Secret(100, 'm'),
                              Secret(PIECE + 5, 'M')};
    for (const bool spaced : {false, true}) {
        for (const std::size_t boundary : {PIECE, 2 * PIECE}) {
            const RecordsOverPieces made = records_over_pieces(PIECE, spaced, boundary);
            for (std::size_t at = boundary - 3; at <= boundary + 2; ++at) {
                for (const Secret& master : masters) {
                    for (const Fault& fault : faults) {
                        SCOPED_TRACE(std::string(fault.name) + " at byte " + std::to_string(at) +
                                     ", a master password of " + std::to_string(master.size()) + " bytes" +
                                     (spaced ? ", spaces in passwords" : ""));
                        Secret faulty = made.records;
                        fault.plant(faulty, at - marker, made.key_start, made.comma);
                        Secret file = xor_cipher(master, Secret(DATABASE_MARKER) + faulty);
                        Database loaded;
                        EXPECT_EQ(unlock_database(master, file, loaded), fault.result);
                        if (std::string_view(fault.name) == "none") {
                            EXPECT_EQ(loaded, made.stored);
                        }
                    }
                }
            }
        }
    }
}

// A vault as vardeko writes it is judged in the pass that deciphers it and
// not indexed until a command needs the index: of a size whose index takes
// pages of its own (a MiB or more), its opening maps no block, and the
// first walk over it one. Keys short and long, alike in their first eight
// bytes or more, each the start of the next, or with a byte below ','
// after such a start; passwords with spaces.
TEST(UnlockDatabase, LeavesAVaultAsVardekoWritesItUnindexedUntilTheIndexIsNeeded) {
    const std::size_t ENTRIES = LARGE_BLOCK / sizeof(Database::Slot) + 1000;
    const auto numbered = [](const char* format, std::size_t i) {
        char text[64];
        std::snprintf(text, sizeof text, format, i);
        return std::string(text);
    };
    struct Shape {
        const char* name;
        std::function<std::string(std::size_t)> key;
        std::function<std::string(std::size_t)> password;
    };
    const auto plain_password = [&](std::size_t i) { return numbered("pw%zu", i); };
    const Shape shapes[] = {
        {"keys shorter than eight bytes", [&](std::size_t i) { return numbered("%zx", i); }, plain_password},
        {"keys alike in their first fourteen bytes", [&](std::size_t i) { return numbered("shared-prefix-%zu", i); },
         plain_password},
        {"each key the start of the next", [&](std::size_t i) { return numbered("k%zu", i / 2) + (i % 2 ? "x" : ""); },
         plain_password},
        {"a byte below ',' after a key's start", [&](std::size_t i) { return numbered("k%zu", i / 2) + (i % 2 ? "!" : ""); },
         plain_password},
        {"passwords with spaces", [&](std::size_t i) { return numbered("key%zu", i); },
         [&](std::size_t i) { return numbered("correct horse %zu staple", i); }},
    };
    static int mapped = 0;
    observe_blocks([](const void*, std::ptrdiff_t bytes) { mapped += bytes > 0; });
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        Database stored;
        std::vector<Database::Entry> entries;
        std::vector<std::string> texts;
        texts.reserve(2 * ENTRIES);
        for (std::size_t i = 0; i < ENTRIES; ++i) {
            texts.push_back(shape.key(i));
            texts.push_back(shape.password(i));
        }
        for (std::size_t i = 0; i < ENTRIES; ++i) {
            entries.push_back({texts[2 * i], texts[2 * i + 1]});
        }
        std::sort(entries.begin(), entries.end(),
                  [](const Database::Entry& a, const Database::Entry& b) { return a.key < b.key; });
        stored.set_all(entries);
        Secret file = seal_database("k3y", stored);
        Database loaded;
        mapped = 0;
        ASSERT_EQ(unlock_database("k3y", std::move(file), loaded), LoadResult::Loaded);
        EXPECT_EQ(mapped, 0);
        EXPECT_EQ(loaded.find(entries[ENTRIES / 2].key), entries[ENTRIES / 2].password);
        EXPECT_EQ(mapped, 0);
        EXPECT_EQ(loaded, stored);
        EXPECT_EQ(mapped, 1);
    }
    observe_blocks(nullptr);
}

// The marker is seven bytes long and meets only the first seven bytes of the password. NewMast and
// NewMaster99 therefore both uncover it, but from the eighth byte on the first uses N where the
// second uses e, and the records come out garbled.
TEST(UnlockDatabase, DoubtsPasswordsThatShareOnlyTheFirstSevenBytes) {
    const Database many = seventeen_entries();
    struct Case {
        Secret master;
        Secret typed;
    };
    const Case cases[] = {
        {"NewMaster99", "NewMasterXX"},      // same length
        {"NewMaster99", "NewMast"},          // the first seven alone
        {"NewMaster99", "NewMaster9"},       // one short
        {"NewMaster99", "NewMaster999"},     // one long
        {"hunter2secret", "hunter2secreT"},  // case of the last
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed));
        // The same bytes serve the next try when the user does not open
        // a doubtful vault; only a load that counts takes them over.
        Secret file = seal_database(c.master, many);
        // Kept for comparison, since unlock_database can change the contents it is given.
        const Secret as_read = file;
        Database doubtful;
        EXPECT_EQ(unlock_database(c.typed, file, doubtful), LoadResult::Doubtful);
        EXPECT_EQ(file, as_read);
        // A fresh table is needed: loading adds to what is there, so garbled entries from the
        // doubtful try would otherwise remain beside the real ones.
        Database loaded;
        EXPECT_EQ(unlock_database(c.master, file, loaded), LoadResult::Loaded);
        EXPECT_TRUE(file.empty());
        EXPECT_EQ(loaded, many);
    }
}

// Loading merges: a key in the file replaces the table's value for it, and keys the file lacks
// stay.
TEST(UnlockDatabase, AddsToWhatTheTableAlreadyHolds) {
    Database loaded = {{"kept", "1"}, {"a", "old"}};
    ASSERT_EQ(unlock_database("k", seal_database("k", {{"a", "new"}}), loaded), LoadResult::Loaded);
    // The parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(loaded, (Database{{"kept", "1"}, {"a", "new"}}));
}

// A vault as vardeko writes it is looked up in its decrypted bytes until a
// command needs the index: each key must be found there as the index finds
// it, and none that is not there, in vaults of one, two and many entries;
// copies and moves, and the index built after, must hold the same.
TEST(UnlockDatabase, FindsInTheFileWhatTheIndexFinds) {
    // Neighbours, prefixes, and a byte below ',' after a prefix, which
    // sorts a longer key's record before a shorter one's.
    const std::vector<std::string> KEYS = {"!", "a", "a!", "ab", "abc", "abd", "b", "ba", "c", "c!", "mail",
                                           "mailbox", "z", "zz", "~"};
    std::vector<std::string> probes = {"", "0", "aa", "abcd", "bb", "m", "mai", "zzz", "~~", "a,", ",", ":", "a,1"};
    for (const std::string& key : KEYS) {
        probes.push_back(key);
        probes.push_back(key + "!");
        probes.push_back(key.substr(0, key.size() - 1));
    }
    for (const std::size_t count : {std::size_t{1}, std::size_t{2}, KEYS.size()}) {
        Database indexed;
        for (std::size_t i = 0; i < count; ++i) {
            indexed.set(KEYS[i * (KEYS.size() / count)], "pw" + std::to_string(i));
        }
        Database read;
        ASSERT_EQ(unlock_database("k", seal_database("k", indexed), read), LoadResult::Loaded);
        Database read_again;
        ASSERT_EQ(unlock_database("k", seal_database("k", indexed), read_again), LoadResult::Loaded);
        const Database moved(std::move(read_again));
        for (const std::string& probe : probes) {
            SCOPED_TRACE(std::to_string(count) + " entries, key <" + probe + ">");
            EXPECT_EQ(read.find(probe), indexed.find(probe));
            EXPECT_EQ(read.contains(probe), indexed.contains(probe));
            EXPECT_EQ(moved.find(probe), indexed.find(probe));
        }
        EXPECT_EQ(read.size(), indexed.size());
        EXPECT_EQ(Database(read), indexed);
        EXPECT_EQ(read, indexed);
        EXPECT_EQ(moved, indexed);
        for (const std::string& probe : probes) {
            EXPECT_EQ(read.find(probe), indexed.find(probe)) << "indexed, key <" << probe << ">";
        }
    }
}

TEST(UnlockDatabase, RefusesWrongPasswordsAndShortFiles) {
    const Secret sealed = seal_database("correct horse", {{"bank", "1"}});
    struct Case {
        Secret password;
        Secret contents;
    };
    // A refusal needs only the marker. Contents shorter than its seven bytes cannot hold it, so
    // even the right password is refused at zero, one and six bytes, and an empty password is
    // refused whatever the contents.
    const Case cases[] = {
        {"wrong", sealed},
        {"corrext horse", sealed},  // differs inside the marker's 7 bytes
        {"correcx horse", sealed},  // differs at the marker's last byte only
        {"Correct horse", sealed},
        {"", sealed},
        {"", ""},
        {"correct horse", ""},
        {"correct horse", sealed.substr(0, 1)},
        {"correct horse", sealed.substr(0, 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.password) + " / " + std::to_string(c.contents.size()) + " bytes");
        // The table starts with an entry so that a refusal which cleared it, or added to it, would
        // show.
        Database loaded = {{"untouched", "1"}};
        EXPECT_EQ(unlock_database(c.password, Secret(c.contents), loaded), LoadResult::WrongPassword);
        EXPECT_EQ(loaded, (Database{{"untouched", "1"}}));
    }
}

namespace {

std::string hex_of(std::string_view bytes) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string hex;
    for (const char symbol : bytes) {
        // A char may be signed, and a byte such as 0xc3 would then give a negative index into
        // DIGITS. As unsigned it splits into 12 and 3, written c3.
        const auto byte = static_cast<unsigned char>(symbol);
        hex += DIGITS[byte >> 4];
        hex += DIGITS[byte & 15];
    }
    return hex;
}

// Each record is 28 bytes: a 7-byte key, a comma and a 20-byte password. Sixteen of them with 15
// separators make 463, and the 7-byte marker brings the plaintext to 470.
Database sixteen_logins() {
    Database database;
    char key[16];
    char password[32];
    for (int i = 0; i < 16; ++i) {
        // Two digits keep the records equal in length and make number order the same as byte
        // order. The longest text, the password, needs 21 bytes with its ending zero, which fits
        // its buffer of 32.
        std::snprintf(key, sizeof key, "login%02d", i);
        std::snprintf(password, sizeof password, "password-%02d-xxxxxxxx", i);
        database.set(key, password);
    }
    return database;
}

}  // namespace

// Every vault on disk is these bytes: they were worked out apart from this
// code, so a change to the layout or the cipher (a pad that restarts at a
// fixed block size instead of at the key's length, say) cannot pass.
TEST(FileBytes, AreExactlyTheMarkerAndRecordsXoredWithTheRepeatedMasterPassword) {
    struct Case {
        Secret master;
        Database entries;
        std::string hex;
    };
    // The first byte can be checked by hand: V is 0x56 and m is 0x6d, which gives 3b. The row with
    // no entries is the marker alone, seven bytes under a seven-byte password.
    const Case cases[] = {
        {"mp", {{"bank", "hunter2"}}, "3b313f34283b22120c1e065c0505030408025f"},
        {"abc", {{"b", "2"}, {"a", "1"}}, "3723312527282e034f5058014d50"},  // a key of odd length
        {"hunter2", {}, "3e343c3020397d"},
        // 470 bytes under a 13-byte key: the pad runs on past byte 256.
        {"correct horse", sixteen_logins(),
         "352e203620283b4c07081b1d55534302131610034f1a0b5f43554e170a0a1d1b0c5810551e1c020a014243491315531b"
         "181d01014e5f435f1d1b0c5810170a0b5f0f00151b0b53460c180e0100120c1d165f5551595810170a0b1d1b17481e0a"
         "041d4e585c5e0304101c051d170759105b420a0b1d1b170a0a1d59184f0f061c43514f1f130116141b520c424247481b"
         "170a0a1d1b0c5852031d140c0d5f475e150207531f00001748535a5f0a1d1b0c5810170a49090c081b1c55555850091c"
         "01040a110b5f42534e0c5810170a0b1d1b551e1d020a1a105f4302121610181d00014e441745170a0b1d1b170a0a5f0f"
         "1b470101424b49130e0101120c0644455f4a5e1d1b170a0a1d1b0c1a0400151a0b53565e0204100757071d165e555a42"
         "0a0a1d1b0c581017481f0a04061c43554f04411b1c051c1707424342481b0c5810170a0b1d59031d150c0d4511441f13"
         "0016140000164852450d10170a0b1d1b170a48090c1349065e405f15021c01050a11100d595d5f0b1d1b170a0a1d1b4e"
         "4c07081b1d54504302131610034f1a0b5f42564e170a0a1d1b0c5810551e1c020a014346491315531b181d01014e5e46"
         "5f1d1b0c5810170a0b5f0f00151b0b52410c180e0100120c1d165f5456595810170a0b1d1b17"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.master));
        EXPECT_EQ(hex_of(seal_database(c.master, c.entries)), c.hex);
        Database loaded;
        // Unlocks the written-out bytes, not the output of seal_database, so a change made alike
        // to sealing and unlocking still fails.
        EXPECT_EQ(unlock_database(c.master, bytes_of(c.hex), loaded), LoadResult::Loaded);
        EXPECT_EQ(loaded, c.entries);
    }
}

