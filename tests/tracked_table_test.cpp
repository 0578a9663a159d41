// Each change to the table records itself, so that another run's save of
// the same key cannot win over it at the next merge.

#include "vault/tracked_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "printers.h"
#include "vault/legacy_format.h"

using namespace vardeko;

using ::testing::ElementsAreArray;

namespace {

const Database OPENED = {{"a", "1"}, {"b", "2"}};
// Another run's save: it changed a and b and added n.
const Database THEIRS = {{"a", "A"}, {"b", "B"}, {"n", "N"}};

}  // namespace

TEST(TrackedTable, EveryChangeWinsOverAnotherRunsSaveOfItsKeys) {
    struct Case {
        const char* name;
        std::function<void(TrackedTable&)> change;
        Database merged;
        std::vector<std::string> both_changed;
    };
    const Case cases[] = {
        {"set over an entry", [](TrackedTable& t) { t.set("a", "x"); }, {{"a", "x"}, {"b", "B"}, {"n", "N"}}, {"a"}},
        {"set of a new key", [](TrackedTable& t) { t.set("n", "x"); }, {{"a", "A"}, {"b", "B"}, {"n", "x"}}, {"n"}},
        {"erase", [](TrackedTable& t) { EXPECT_TRUE(t.erase("a")); }, {{"b", "B"}, {"n", "N"}}, {"a"}},
        {"rename onto a key the other run added", [](TrackedTable& t) { EXPECT_TRUE(t.rename("a", "n")); },
         {{"b", "B"}, {"n", "1"}}, {"a", "n"}},
        {"import", [](TrackedTable& t) { t.import({{"a", "x"}, {"n", "y"}}); },
         {{"a", "x"}, {"b", "B"}, {"n", "y"}}, {"a", "n"}},
        {"nothing to erase or rename", [](TrackedTable& t) { EXPECT_FALSE(t.erase("z") || t.rename("z", "b")); },
         THEIRS, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackedTable table(OPENED);
        c.change(table);
        EXPECT_EQ(table.changed(), !c.both_changed.empty());
        EXPECT_THAT(table.merge(THEIRS, false).both_changed, ElementsAreArray(c.both_changed));
        EXPECT_EQ(table.entries(), c.merged);
    }
}

// The base of a key is what it held before this run's first change: a key
// set and then set back is still this run's, and a save hands every key
// back to the next merge.
TEST(TrackedTable, RemembersTheFirstPasswordUntilTheSave) {
    TrackedTable table(OPENED);
    table.set("a", "x");
    table.set("a", "y");
    table.erase("a");
    ASSERT_EQ(table.changes().size(), 1u);
    ASSERT_TRUE(table.changes().begin()->second.has_value());
    EXPECT_EQ(table.changes().begin()->second->password, "1");
    table.saved();
    EXPECT_FALSE(table.changed());
    EXPECT_TRUE(table.merge(THEIRS, false).both_changed.empty());
    EXPECT_EQ(table.entries(), THEIRS);
}

// A run that opened a legacy file leaves its digest, which only a save
// needs, to be taken from the decrypted bytes ciphered again: it must be
// the digest of the file as it was read, whatever the file held, whatever
// the run changed first, and the table must stay unchanged by taking it.
TEST(TrackedTable, TheDigestTakenLaterIsThatOfTheFileAsRead) {
    const std::string master = "master";
    const std::string files[] = {
        "VARDEKOa,1:b,2:c,3",
        // No entries: the marker alone.
        "VARDEKO",
        // Out of order and a key twice: sorted when read.
        "VARDEKOb,2:a,1:b,3",
        // A second ',' cuts the password short.
        "VARDEKOa,1,x:b,2",
        // A record without a password: opened only after "Open it anyway?".
        "VARDEKOa,1:b:c,3",
    };
    struct Change {
        const char* name;
        std::function<void(TrackedTable&)> change;
    };
    const Change changes[] = {
        {"nothing", [](TrackedTable&) {}},
        {"set over an entry", [](TrackedTable& t) { t.set("a", "a much longer password than before"); }},
        {"set of a new key", [](TrackedTable& t) { t.set("0", "x"); }},
        {"erase", [](TrackedTable& t) { t.erase("a"); }},
        {"rename", [](TrackedTable& t) { t.rename("a", "z"); }},
        {"import", [](TrackedTable& t) { t.import({{"a", "y"}}); }},
        {"merge", [](TrackedTable& t) { t.merge(THEIRS, false); }},
    };
    for (const std::string& plaintext : files) {
        const Secret file = xor_cipher(master, Secret(plaintext));
        for (const Change& c : changes) {
            SCOPED_TRACE(plaintext + ", then " + c.name);
            Database read;
            ASSERT_NE(unlock_database(master, Secret(file), read), LoadResult::WrongPassword);
            const Database as_read = read;
            TrackedTable table(std::move(read));
            table.digest_file_later(master);
            c.change(table);
            EXPECT_EQ(table.file_digest(), digest_of(file));
            if (std::string_view(c.name) == "nothing") {
                EXPECT_EQ(table.entries(), as_read);
            }
        }
    }
}

// Only until the save: the file the run wrote has a stamp of its own.
TEST(TrackedTable, HasNoDigestOfAFileUnlessAskedToTakeItLater) {
    Database read;
    ASSERT_EQ(unlock_database("master", xor_cipher("master", Secret("VARDEKOa,1")), read), LoadResult::Loaded);
    TrackedTable table(std::move(read));
    EXPECT_EQ(table.file_digest(), std::nullopt);
    table.digest_file_later("master");
    table.saved();
    EXPECT_EQ(table.file_digest(), std::nullopt);
}
