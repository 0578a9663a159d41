/*
 * Pins down the vault format and its file handling, first in memory and then on disk. The memory
 * tests follow a table through sealing, the XOR cipher and unlocking, where a match on the leading
 * marker decides whether records are read at all. The disk tests pass the same bytes through
 * saving and loading, with a callback in place of the password prompt. They use a relative file
 * name, so they depend on the fixture for a current directory that holds no earlier test's vault.
 */
#include "vault/database.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "temp_directory.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// XOR with the same key undoes itself, so a second pass over the sealed bytes gives back the text
// and expectations can be written in clear.
std::string plaintext_of(const Secret& master_password, const Database& database) {
    return std::string(std::string_view(xor_cipher(master_password, seal_database(master_password, database))));
}

// The reader holds its own copy of the password, so it stays valid after the argument is gone and
// gives the same answer on each call.
PasswordReader typed(const Secret& password) {
    return [password] { return std::optional<Secret>(password); };
}

}  // namespace

TEST(XorCipher, RoundTripsEveryByteValueUnderKeysOfEveryShape) {
    Secret every_byte;
    // The counter is an int because an 8-bit one would wrap before reaching 256 and the loop would
    // not end.
    for (int value = 0; value < 256; ++value) {
        every_byte.push_back(static_cast<char>(value));
    }
    // The lengths 1, 6, 2 and 300 cover a key that repeats evenly over the 256 bytes, one cut off
    // in its last round (42 times 6 leaves 4) and one longer than the text.
    for (const Secret& key : {Secret("k"), Secret("master"), Secret("\x7e\x20", 2),
                                  Secret(300, 'x')}) {
        SCOPED_TRACE(key);
        const Secret sealed = xor_cipher(key, every_byte);
        EXPECT_EQ(sealed.size(), every_byte.size());
        EXPECT_NE(sealed, every_byte);
        EXPECT_EQ(xor_cipher(key, sealed), every_byte);
    }
}

TEST(XorCipher, ReusesKeyBytesInOrder) {
    const Secret key = "\x01\x02\x04";
    // Zero bytes XORed with the key show the key itself: seven of them take the three key bytes
    // twice and then the first once more.
    EXPECT_EQ(xor_cipher(key, Secret(7, '\0')), Secret("\x01\x02\x04\x01\x02\x04\x01", 7));
    EXPECT_EQ(xor_cipher(key, ""), "");
}

// Empty pieces are kept wherever they fall: "::a" has two delimiters and gives "", "" and "a", and
// an empty text still gives one empty piece.
TEST(Split, AlwaysGivesOneMorePieceThanDelimiters) {
    struct Case {
        Secret text;
        std::vector<Secret> pieces;
    };
    const Case cases[] = {
        {"a:b", {"a", "b"}},   {"a:", {"a", ""}},         {"", {""}},
        {"abc", {"abc"}},      {":", {"", ""}},           {"::a", {"", "", "a"}},
        {"a,b:c", {"a,b", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_THAT(split(c.text, ':'), ElementsAreArray(c.pieces));
    }
}

TEST(SealDatabase, WritesMarkerThenSortedRecords) {
    // Every existing vault starts with this marker: it can never change.
    EXPECT_EQ(DATABASE_MARKER, "VARDEKO");
    // Keys sort by byte value, so "B" (0x42) comes before "a" (0x61). Colons stand only between
    // records, with none after the last.
    const Database set_in_any_order = {{"b", "2"}, {"a", "1"}, {"B", "0"}};
    EXPECT_EQ(plaintext_of("pw", set_in_any_order), "VARDEKOB,0:a,1:b,2");
    EXPECT_EQ(plaintext_of("pw", {{"bank", "secret"}}), "VARDEKObank,secret");
    EXPECT_EQ(plaintext_of("pw", {}), "VARDEKO");
}

TEST(UnlockDatabase, RoundTripsATable) {
    // The empty password of "mail" must survive as a record with an empty second field, and "a"
    // must stay apart from "ab", which begins with it.
    const Database stored = {{"bank", "s3cret pass"}, {"mail", ""}, {"a", "x"}, {"ab", "y"}};
    Database loaded;
    ASSERT_TRUE(unlock_database("master", seal_database("master", stored), loaded));
    EXPECT_EQ(loaded, stored);
}

TEST(UnlockDatabase, ReadsRecordsAsTheFileHasThem) {
    struct Case {
        Secret records;
        Database expected;
    };
    // Records are split at colons, then fields at commas. "junk:b,4:" gives "junk", "b,4" and "",
    // of which only the middle one has a second field. An empty key before the comma still counts
    // as a key.
    const Case cases[] = {
        {"", {}},                                  // the empty table's file
        {"a,1:a,2", {{"a", "2"}}},                 // a repeated key: the later one wins
        {"a,1,2,3:b,4", {{"a", "1"}, {"b", "4"}}}, // fields after the second are ignored
        {"junk:b,4:", {{"b", "4"}}},               // records without a password are skipped
        {",empty-key", {{"", "empty-key"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.records);
        Database loaded;
        // The plaintext is put together by hand because sealing a table could not produce repeated
        // keys or malformed records.
        ASSERT_TRUE(unlock_database("k3y", xor_cipher("k3y", Secret(DATABASE_MARKER) + c.records), loaded));
        EXPECT_EQ(loaded, c.expected);
    }
}

// Unlocking merges into the table it is given: a key in the file overwrites its namesake and the
// others stay. A caller who wants only the file's entries must pass an empty table.
TEST(UnlockDatabase, AddsToWhatTheTableAlreadyHolds) {
    Database loaded = {{"kept", "1"}, {"a", "old"}};
    ASSERT_TRUE(unlock_database("k", seal_database("k", {{"a", "new"}}), loaded));
    EXPECT_EQ(loaded, (Database{{"kept", "1"}, {"a", "new"}}));
}

TEST(UnlockDatabase, RefusesWrongPasswordsAndShortFiles) {
    const Secret sealed = seal_database("correct horse", {{"bank", "1"}});
    struct Case {
        Secret password;
        Secret contents;
    };
    // "corrext horse" goes wrong at the sixth byte, still within the marker, and six bytes of file
    // are one too few to hold it.
    const Case cases[] = {
        {"wrong", sealed},
        {"corrext horse", sealed},  // differs inside the marker's 7 bytes
        {"Correct horse", sealed},
        {"", sealed},
        {"", ""},
        {"correct horse", ""},
        {"correct horse", sealed.substr(0, 1)},
        {"correct horse", sealed.substr(0, 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.password) + " / " + std::to_string(c.contents.size()) + " bytes");
        // The entry put in beforehand would reveal a refused unlock that had cleared or altered
        // the table.
        Database loaded = {{"untouched", "1"}};
        EXPECT_FALSE(unlock_database(c.password, c.contents, loaded));
        EXPECT_EQ(loaded, (Database{{"untouched", "1"}}));
    }
}

TEST(UnlockDatabase, LooksOnlyAtTheFirstSevenBytesOfTheKeyStream) {
    // Documented weakness of the format: the master password's first seven
    // bytes unlock the file, and the records come out garbled.
    const Secret sealed = seal_database("abcdefghij", {{"bank", "1"}});
    Database loaded;
    // Both keys agree over the marker. At the eighth byte the short key starts again with "a"
    // where sealing used "h", so the records decode differently.
    EXPECT_TRUE(unlock_database("abcdefg", sealed, loaded));
    EXPECT_NE(loaded, (Database{{"bank", "1"}}));
    EXPECT_TRUE(unlock_database("abcdefghij", sealed.substr(0, 7), loaded));
}

using VaultFile = InTempDirectory;

TEST_F(VaultFile, SavesAndLoadsBack) {
    const Database stored = {{"bank", "1234"}, {"mail", "hunter2"}};
    ASSERT_TRUE(save_database("master", stored));
    EXPECT_EQ(read_file(DATABASE_FILE_NAME), seal_database("master", stored));

    // A starting value other than the right password shows that loading hands the typed one back
    // to the caller on success.
    Secret master = "unchanged";
    Database loaded;
    std::ostringstream out;
    EXPECT_EQ(load_database(master, loaded, out, typed("master")), Loaded);
    EXPECT_EQ(master, "master");
    EXPECT_EQ(loaded, stored);
    EXPECT_EQ(out.str(), "Database file exists. Prompting for password...\n");
}

TEST_F(VaultFile, WrongPasswordChangesNothing) {
    ASSERT_TRUE(save_database("master", {{"bank", "1"}}));
    // "maste" fails at the sixth byte, where the key has already wrapped round to "m" instead of
    // reaching "r".
    for (const char* password : {"Master", "", "maste"}) {
        Secret master = "unchanged";
        Database loaded;
        std::ostringstream out;
        EXPECT_EQ(load_database(master, loaded, out, typed(password)), WrongPassword);
        EXPECT_EQ(master, "unchanged");
        EXPECT_THAT(loaded, IsEmpty());
    }
}

TEST_F(VaultFile, EveryPasswordFailsOnAFileShorterThanTheMarker) {
    // Even a file of zero bytes exists, so the result is WrongPassword rather than NoDatabase.
    for (std::size_t size = 0; size < 7; ++size) {
        write_file(DATABASE_FILE_NAME, Secret(size, 'x'));
        for (const char* password : {"", "x", "master"}) {
            SCOPED_TRACE(std::to_string(size) + " bytes, password " + password);
            Secret master;
            Database loaded;
            std::ostringstream out;
            EXPECT_EQ(load_database(master, loaded, out, typed(password)), WrongPassword);
        }
    }
}

TEST_F(VaultFile, MissingFileIsReportedSilentlyWithoutAskingForAPassword) {
    Secret master;
    Database loaded;
    std::ostringstream out;
    bool asked = false;
    // The flag is captured by reference so that a call made inside load_database is visible here
    // afterwards.
    const PasswordReader reader = [&asked] {
        asked = true;
        return std::optional<Secret>("x");
    };
    EXPECT_EQ(load_database(master, loaded, out, reader), NoDatabase);
    EXPECT_FALSE(asked);
    EXPECT_EQ(out.str(), "");
}

TEST_F(VaultFile, AFileThatCannotBeReadIsNotTakenForAMissingOne) {
    // A directory under the vault's name exists but cannot be read as a file, even by root, whom
    // permission bits would not stop.
    std::filesystem::create_directory(DATABASE_FILE_NAME);
    Secret master;
    Database loaded;
    std::ostringstream out;
    EXPECT_EQ(load_database(master, loaded, out, typed("x")), Unreadable);
    EXPECT_EQ(out.str(), "");
}

TEST_F(VaultFile, NoTerminalWhileAskingIsReported) {
    ASSERT_TRUE(save_database("master", {}));
    Secret master;
    Database loaded;
    std::ostringstream out;
    // An empty optional means no password could be read, unlike an empty password, which counts as
    // a wrong one.
    EXPECT_EQ(load_database(master, loaded, out, [] { return std::optional<Secret>(); }), NoTerminal);
}

TEST_F(VaultFile, SavingReplacesTheFileAndLeavesNoTemporaryBehind) {
    ASSERT_TRUE(save_database("one", {{"a", "1"}}));
    ASSERT_TRUE(save_database("two", {{"b", "2"}}));
    // The second save replaces both password and contents: "a" is gone, not merged with "b".
    EXPECT_EQ(read_file(DATABASE_FILE_NAME), seal_database("two", {{"b", "2"}}));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_THAT(names, ElementsAre(DATABASE_FILE_NAME));
}

// The refusal must also leave no file behind, since a later start would take one for an existing
// vault.
TEST_F(VaultFile, EmptyMasterPasswordIsNeverUsedAsAKey) {
    EXPECT_FALSE(save_database("", {{"a", "1"}}));
    EXPECT_FALSE(std::filesystem::exists(DATABASE_FILE_NAME));
}

TEST_F(VaultFile, SaveOverADirectoryFailsAndLeavesIt) {
    std::filesystem::create_directory(DATABASE_FILE_NAME);
    EXPECT_FALSE(save_database("master", {{"a", "1"}}));
    EXPECT_TRUE(std::filesystem::is_directory(DATABASE_FILE_NAME));
    // The one entry counted is the directory itself, so the failed save left no temporary file
    // beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 1);
}

TEST_F(VaultFile, SaveAfterTheFileVanishedWritesItAnew) {
    ASSERT_TRUE(save_database("master", {{"a", "1"}}));
    Secret master;
    Database loaded;
    std::ostringstream out;
    ASSERT_EQ(load_database(master, loaded, out, typed("master")), Loaded);
    std::filesystem::remove(DATABASE_FILE_NAME);
    // The save works from the password and table that loading filled in, and needs nothing from
    // the removed file.
    ASSERT_TRUE(save_database(master, loaded));
    EXPECT_EQ(read_file(DATABASE_FILE_NAME), seal_database("master", {{"a", "1"}}));
}

TEST_F(VaultFile, SuccessfulSaveClearsTemporariesThatAKilledSaveLeft) {
    write_file(DATABASE_FILE_NAME + ".tmp-Ab12Cd", "half a vault");
    // This name has the same ending but does not begin with the vault's name, so the clean-up must
    // pass it over.
    write_file("unrelated.tmp-Ab12Cd", "kept");
    ASSERT_TRUE(save_database("master", {}));
    EXPECT_FALSE(std::filesystem::exists(DATABASE_FILE_NAME + ".tmp-Ab12Cd"));
    EXPECT_TRUE(std::filesystem::exists("unrelated.tmp-Ab12Cd"));
}
