// Each change to the table records itself, so that another run's save of
// the same key cannot win over it at the next merge.

#include "vault/tracked_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "printers.h"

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
