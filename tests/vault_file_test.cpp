// The table, merging, the file stamp, and the vault file on disk.

#include "vault/vault_file.h"
#include "vault/run_merge.h"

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
using ::testing::UnorderedElementsAre;

TEST(Table, FindsReplacesAndWipesWhatItReplaced) {
    Database table = {{"mail", "m"}, {"bank", "from-the-list"}};
    ASSERT_EQ(unlock_database("k", seal_database("k", {{"a", "file-a"}, {"c", "file-c"}}), table), LoadResult::Loaded);
    const std::string_view listed = *table.find("bank");
    const std::string_view loaded = *table.find("a");
    table.set("bank", "typed");
    table.set("a", "typed-a");
    table.set("b", "new");
    EXPECT_EQ(table, (Database{{"a", "typed-a"}, {"b", "new"}, {"bank", "typed"}, {"c", "file-c"}, {"mail", "m"}}));
    EXPECT_EQ(table.find("nothing"), std::nullopt);
    EXPECT_EQ(table.find("ban"), std::nullopt);
    EXPECT_FALSE(table.contains("bank2"));
    // Replaced passwords do not stay readable in the table's buffers.
    EXPECT_EQ(listed, std::string(listed.size(), '\0'));
    EXPECT_EQ(loaded, std::string(loaded.size(), '\0'));

    Database copy = table;
    table.set("c", "changed");
    EXPECT_EQ(copy.find("c"), "file-c");
    table.clear();
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(copy.size(), 5u);
}

// Many entries at once: of two with one key the later wins, whether the
// keys come in order (no sort) or not, and over what the table held.
TEST(Table, SetAllFilesTheLaterOfTwoEntriesWithOneKey) {
    struct Case {
        const char* order;
        std::vector<Database::Entry> entries;
    };
    const Case cases[] = {
        {"ascending", {{"a", "old"}, {"a", "new"}, {"b", "2"}}},
        {"out of order", {{"b", "2"}, {"a", "old"}, {"a", "new"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        Database table = {{"a", "before"}, {"c", "3"}};
        table.set_all(c.entries);
        EXPECT_EQ(table, (Database{{"a", "new"}, {"b", "2"}, {"c", "3"}}));
        EXPECT_EQ(table.find("a"), "new");
    }
}

// Three-way: each key's base is what it held before this run changed it
// (the change log), or this run's value when it did not change it.
TEST(MergeDatabase, TakesWhatOnlyTheOtherSideChangedDeletionsIncluded) {
    Database mine = {{"a", "mine"}, {"b", "base"}, {"c", "same"}, {"e", "mine"}, {"f", "mine"},
                     {"g", "mine"}, {"h", "base"}, {"k", "mine"}, {"l", "mine"}};
    Changes changes;
    changes.emplace("a", Before{Secret("base"), Secret()});  // both changed, differently
    changes.emplace("e", std::nullopt);    // new on both sides, differently
    changes.emplace("f", Before{Secret("base"), Secret()});  // changed here only
    changes.emplace("g", Before{Secret("base"), Secret()});  // both changed to the same password
    changes.emplace("i", Before{Secret("base"), Secret()});  // deleted here, untouched there
    changes.emplace("j", Before{Secret("base"), Secret()});  // deleted here, changed there
    changes.emplace("k", Before{Secret("base"), Secret()});  // changed here, deleted there
    changes.emplace("l", std::nullopt);    // new here only
    const Database theirs = {{"a", "theirs"}, {"b", "theirs"}, {"c", "same"}, {"d", "theirs"}, {"e", "theirs"},
                             {"f", "base"},   {"g", "mine"},   {"i", "base"}, {"j", "theirs"}};
    const MergeResult merged = merge_runs(mine, theirs, changes, false);
    EXPECT_THAT(merged.taken, ElementsAre(TakenKey{"b", Took::Changed}, TakenKey{"d", Took::New},
                                          TakenKey{"h", Took::Deleted}));
    EXPECT_THAT(merged.both_changed, ElementsAre("a", "e", "j", "k"));
    EXPECT_EQ(mine, (Database{{"a", "mine"}, {"b", "theirs"}, {"c", "same"}, {"d", "theirs"}, {"e", "mine"},
                              {"f", "mine"}, {"g", "mine"}, {"k", "mine"}, {"l", "mine"}}));
}

// A save is skipped over only when the file's stamp is unchanged, so two
// versions of a file must never share one: the same size, differing in a
// single bit anywhere or in the order of their blocks.
TEST(FileStamp, TellsApartFilesOfTheSameSizeThatDifferAnywhere) {
    std::string base(5000, '\0');
    std::uint32_t state = 1;
    for (char& byte : base) {
        state = state * 1664525 + 1013904223;
        byte = static_cast<char>(state >> 24);
    }
    const auto flipped = [&base](std::size_t at) {
        std::string changed = base;
        changed[at] = static_cast<char>(changed[at] ^ 0x01);
        return changed;
    };
    const auto swapped = [&base](std::size_t first, std::size_t second) {
        std::string changed = base;
        std::swap_ranges(changed.begin() + static_cast<std::ptrdiff_t>(first),
                         changed.begin() + static_cast<std::ptrdiff_t>(first + 64),
                         changed.begin() + static_cast<std::ptrdiff_t>(second));
        return changed;
    };
    std::vector<std::string> versions = {base};
    const std::size_t FLIPPED_AT[] = {0, 7, 8, 63, 64, 1023, 1024, 4095, 4096, 4999};
    for (const std::size_t at : FLIPPED_AT) {
        versions.push_back(flipped(at));
    }
    // Blocks of 64 bytes, next to each other, and 16 blocks apart.
    versions.push_back(swapped(0, 64));
    versions.push_back(swapped(128, 128 + 16 * 64));
    for (std::size_t i = 0; i < versions.size(); ++i) {
        for (std::size_t j = i + 1; j < versions.size(); ++j) {
            EXPECT_NE(stamp_of(versions[i]), stamp_of(versions[j])) << i << " and " << j;
        }
    }
    EXPECT_NE(stamp_of("abc").digest, stamp_of(std::string("abc\0", 4)).digest);
    EXPECT_EQ(stamp_of(base), stamp_of(std::string(base)));
}

// The check records written so far hold digests of their vaults, so the
// digest of given bytes stays what it was (values from before it could be
// taken in pieces), and bytes handed over in pieces of any size give it too.
TEST(FileStamp, DigestsStayAsCheckRecordsHoldThemInOnePieceOrMany) {
    std::string text;
    for (int i = 0; i < 5000; ++i) {
        text += static_cast<char>('a' + i % 23);
    }
    const std::pair<std::size_t, std::size_t> KNOWN[] = {
        {0, 0xad2896e4d88484bb},   {1, 0x484d2242d4af3f30},    {63, 0x1c5b4500f30fee70},
        {64, 0x23737c0aad47e0d9},  {65, 0x72f24488953af774},   {1024, 0x3af8089861711247},
        {1025, 0x94eb3e5470db94ac}, {5000, 0x7a102818ea578a2b},
    };
    const std::size_t PIECES[] = {1, 7, 63, 64, 65, 1000};
    for (const auto& [size, digest] : KNOWN) {
        const std::string_view bytes = std::string_view(text).substr(0, size);
        EXPECT_EQ(digest_of(bytes), digest) << size;
        for (const std::size_t piece : PIECES) {
            Digester digester;
            for (std::size_t start = 0; start < bytes.size(); start += piece) {
                digester.add(bytes.substr(start, piece));
            }
            EXPECT_EQ(digester.finish(), digest) << size << " bytes in pieces of " << piece;
        }
    }
}

using VaultFileTest = InTempDirectory;

TEST_F(VaultFileTest, SavesAndLoadsBack) {
    const Database stored = {{"bank", "1234"}, {"mail", "hunter2"}};
    const SaveResult saved = save_database(vault_, "master", stored);
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(read_file(vault_), seal_database("master", stored));

    VaultFile file = load_database(vault_);
    EXPECT_EQ(file.state, FileState::Read);
    EXPECT_EQ(file.path, vault_);
    EXPECT_EQ(file.contents, seal_database("master", stored));
    EXPECT_EQ(file.stamp, saved.stamp);
    Database loaded;
    EXPECT_EQ(unlock_database("master", file.contents, loaded), LoadResult::Loaded);
    EXPECT_EQ(loaded, stored);
}

// A sealed file's stamp reads its header and tag alone: read back it is the
// stamp its save gave, every save gives another (a nonce of its own), and a
// changed header or tag is told apart. A byte changed between them keeps
// the stamp: no run saved such a file, and it opens for no one (Damaged),
// so a save writes this run's entries over it.
TEST_F(VaultFileTest, ASealedFilesStampIsItsSavesAndEverySaveGivesAnother) {
    const SealKey key = new_seal_key("master", SealParameters{8 * 1024, 1, 1});
    const Database stored = {{"bank", "1234"}, {"mail", "hunter2"}};
    const SaveResult first = save_database(vault_, "master", stored, {}, real_system(), &key, nullptr);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(load_database(vault_).stamp, first.stamp);
    const SaveResult second = save_database(vault_, "master", stored, {}, real_system(), &key, nullptr);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(load_database(vault_).stamp, second.stamp);
    EXPECT_NE(first.stamp, second.stamp);
    const Secret bytes = read_file(vault_);
    const auto changed_at = [this, &bytes](std::size_t at) {
        Secret changed = bytes;
        changed[at] = static_cast<char>(changed[at] ^ 0x01);
        write_file(vault_, changed);
        return load_database(vault_);
    };
    for (const std::size_t at : {std::size_t{9}, std::size_t{30}, bytes.size() - 16, bytes.size() - 1}) {
        EXPECT_NE(changed_at(at).stamp, second.stamp) << "byte " << at;
    }
    VaultFile damaged = changed_at(bytes.size() - 20);
    EXPECT_EQ(damaged.stamp, second.stamp);
    Database nothing;
    SealKey same = key;
    EXPECT_EQ(unlock_vault("master", damaged.contents, nothing, same), LoadResult::Damaged);
}

TEST_F(VaultFileTest, TellsFilesThatCannotBeVaultsFromMissingOnes) {
    struct Case {
        std::string why;
        std::function<void()> make;
        FileState state;
        std::string problem;
    };
    const Case cases[] = {
        {"missing", [] {}, FileState::Missing, ""},
        {"empty", [this] { write_file(vault_, ""); }, FileState::TooShort, "0 bytes"},
        {"shorter than the marker", [this] { write_file(vault_, "VARDE"); }, FileState::TooShort, "5 bytes"},
        {"a directory", [this] { std::filesystem::create_directory(vault_); }, FileState::Unreadable,
         "not a regular file"},
        // A relative link points from the link's own directory.
        {"a link to nowhere", [this] { make_link("gone/vault", vault_); }, FileState::Dangling,
         "it points to " + at("gone/vault") + ", which does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::filesystem::remove_all(vault_);
        c.make();
        if (!std::filesystem::exists(std::filesystem::symlink_status(vault_)) &&
            c.state != FileState::Missing) {
            continue;  // no links on this system
        }
        const VaultFile file = load_database(vault_);
        EXPECT_EQ(file.state, c.state);
        EXPECT_EQ(file.result.problem, c.problem);
    }
}

TEST_F(VaultFileTest, SavesThroughALinkIntoTheFileItPointsTo) {
    std::filesystem::create_directory(at("synced"));
    ASSERT_TRUE(save_database(at("synced/vault"), "master", {{"a", "1"}}).ok());
    if (!make_link("synced/vault", vault_)) {
        GTEST_SKIP() << "this system makes no links";
    }
    EXPECT_EQ(vault_file_path(vault_), at("synced/vault"));
    const VaultFile file = load_database(vault_);
    ASSERT_EQ(file.state, FileState::Read);
    EXPECT_EQ(file.path, at("synced/vault"));
}

TEST_F(VaultFileTest, SavingReplacesTheFileAndLeavesNoTemporaryBehind) {
    ASSERT_TRUE(save_database(vault_, "one", {{"a", "1"}}).ok());
    ASSERT_TRUE(save_database(vault_, "two", {{"b", "2"}}).ok());
    EXPECT_EQ(read_file(vault_), seal_database("two", {{"b", "2"}}));
    EXPECT_THAT(file_names(), UnorderedElementsAre(DATABASE_FILE_NAME, DATABASE_FILE_NAME + ".check"));
}

TEST_F(VaultFileTest, EmptyMasterPasswordIsNeverUsedAsAKey) {
    EXPECT_FALSE(save_database(vault_, "", {{"a", "1"}}).ok());
    EXPECT_FALSE(std::filesystem::exists(vault_));
}

TEST_F(VaultFileTest, SaveOverADirectoryFailsWithTheSystemsReasonAndLeavesIt) {
    std::filesystem::create_directory(vault_);
    const SaveResult result = save_database(vault_, "master", {{"a", "1"}});
    EXPECT_FALSE(result.ok());
    EXPECT_FALSE(result.problem.empty());
    EXPECT_TRUE(std::filesystem::is_directory(vault_));
    EXPECT_EQ(file_count(), 1u);
}

TEST_F(VaultFileTest, SuccessfulSaveClearsTemporariesThatAKilledSaveLeft) {
    write_file(vault_ + ".tmp-Ab12Cd", "half a vault");
    write_file(at("unrelated.tmp-Ab12Cd"), "kept");
    ASSERT_TRUE(save_database(vault_, "master", {}).ok());
    EXPECT_FALSE(std::filesystem::exists(vault_ + ".tmp-Ab12Cd"));
    EXPECT_TRUE(std::filesystem::exists(at("unrelated.tmp-Ab12Cd")));
}


// Whoever may write beside the vault may put anything where the record
// goes: only a regular file of the record's exact size is read, the rest
// is as if there were no record, and nothing is read whole or followed.
TEST_F(VaultFileTest, OnlyARegularFileOfTheRecordsSizeIsReadAsTheRecord) {
    ASSERT_TRUE(save_database(vault_, "master", {{"a", "1"}}).ok());
    const std::string record = vault_ + ".check";
    const Secret written = read_file(record);
    ASSERT_EQ(written.size(), CHECK_RECORD_SIZE);
    std::filesystem::rename(record, at("kept"));
    struct Case {
        std::string what;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"a byte short", [&] { write_file(record, written.substr(0, CHECK_RECORD_SIZE - 1)); }},
        {"a byte more", [&] { write_file(record, written + "x"); }},
        // Read whole, it once took 47 s and 6.3 GB at 3 GB.
        {"huge and sparse", [&] { std::filesystem::resize_file(at("kept"), 256u << 20);
                                  std::filesystem::rename(at("kept"), record); }},
        // Nothing at all, where links cannot be made.
        {"a link to a record", [&] { make_link(at("kept"), record); }},
        {"a directory", [&] { std::filesystem::create_directory(record); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file("kept", written);
        c.make();
        const VaultFile file = load_database(vault_);
        EXPECT_EQ(file.state, FileState::Read);
        EXPECT_TRUE(file.check_record.empty()) << file.check_record.size() << " bytes read";
        std::filesystem::remove_all(record);
    }
    write_file(record.substr(directory_.string().size() + 1), written);
    EXPECT_EQ(load_database(vault_).check_record, std::string(written));
}

// A record rewritten for the vault's bytes under another password: the
// master password still opens the vault (after a question, since the two
// disagree), a password that only begins like it is still refused, and a
// record made to accept such a password does not spare it the question.
TEST_F(VaultFileTest, AForgedRecordNeitherLocksTheMasterPasswordOutNorLetsAnotherInUnasked) {
    ASSERT_TRUE(save_database(vault_, "NewMaster99", seventeen_entries()).ok());
    const Secret vault = read_file(vault_);
    struct Case {
        std::string forged_for;
        std::string typed;
        LoadResult result;
        bool record_refused;
    };
    const Case cases[] = {
        {"Someone-else", "NewMaster99", LoadResult::Doubtful, true},
        {"Someone-else", "NewMasterXX", LoadResult::WrongPassword, true},
        {"Someone-else", "Wrong-start", LoadResult::WrongPassword, false},
        {"NewMaster99zz", "NewMaster99zz", LoadResult::Doubtful, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed + " beside a record for " + c.forged_for);
        write_file(DATABASE_FILE_NAME + ".check", forged_check_record(vault, c.forged_for));
        VaultFile file = load_database(vault_);
        ASSERT_FALSE(file.check_record.empty());
        Database database;
        SealKey key;
        const Opened opened = open_vault(c.typed, file, database, key);
        EXPECT_EQ(opened.result, c.result);
        EXPECT_EQ(opened.record_refused, c.record_refused);
        // Another try gets the file's bytes as they were.
        EXPECT_EQ(file.contents, vault);
        if (c.typed == "NewMaster99") {
            EXPECT_EQ(database, seventeen_entries());
        }
    }
}
