// Two versions of the vault merged against their common base, as git's
// merge driver merges them: where both changed one entry, the later change
// decides what neither side's fields alone can.

#include "vault/three_way_merge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>

#include "printers.h"
#include "vault/entry_details.h"

using namespace vardeko;

namespace {

const std::int64_t NOW = 1'790'000'000;
const std::int64_t BASE_TIME = NOW - 3600;

// An entry changed at `modified`, with a user name when one is given.
Database::Entry entry(const char* key, const char* password, std::int64_t modified, const char* username = "") {
    EntryDetails details;
    details.username = username;
    details.created = BASE_TIME;
    details.modified = modified;
    // A deque never moves what it holds: the entry points into it.
    static std::deque<Secret> kept;
    kept.push_back(encode_details(details));
    return {key, password, kept.back()};
}

Database with_deletion(Database table, const char* key, std::int64_t when) {
    table.note_deleted(key, when);
    return table;
}

struct Case {
    const char* name;
    Database base;
    Database ours;
    Database theirs;
    // The password the merge holds under "bank"; none when it is deleted.
    std::optional<std::string> password;
    // A password the entry's history holds after the merge; empty for none.
    std::string in_history;
    bool theirs_won;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class ThreeWay : public ::testing::TestWithParam<Case> {};

TEST_P(ThreeWay, TheLaterChangeDecidesWhatBothChanged) {
    const Case& c = GetParam();
    const ThreeWayMerge merge = merge_versions(c.base, c.ours, c.theirs, true, NOW);
    EXPECT_TRUE(merge.undecided.empty());
    EXPECT_EQ(merge.merged.find("bank"), c.password);
    if (!c.in_history.empty()) {
        const EntryDetails details = merged_side(merge.merged.find_entry("bank")->details);
        EXPECT_TRUE(holds_password(details.history, c.in_history));
    }
    ASSERT_EQ(merge.both_changed.size(), 1u);
    EXPECT_EQ(merge.both_changed[0].theirs_won, c.theirs_won);
    EXPECT_EQ(merge.both_changed[0].deleted, !c.password.has_value());
    // A deletion that stands is remembered, so that it travels on.
    EXPECT_EQ(merge.merged.deletions().contains("bank"), !c.password.has_value());
}

const Database BASE = {entry("bank", "b0", BASE_TIME)};

INSTANTIATE_TEST_SUITE_P(
    Cases, ThreeWay,
    ::testing::Values(
        Case{"TheirsLaterWinsThePasswordAndOursGoesIntoTheHistory", BASE, {entry("bank", "ours", NOW - 60)},
             {entry("bank", "theirs", NOW - 30)}, "theirs", "ours", true},
        Case{"OursLaterStandsAndTheirsGoesIntoTheHistory", BASE, {entry("bank", "ours", NOW - 30)},
             {entry("bank", "theirs", NOW - 60)}, "ours", "theirs", false},
        Case{"OnEqualTimesOursStands", BASE, {entry("bank", "ours", NOW - 30)}, {entry("bank", "theirs", NOW - 30)},
             "ours", "theirs", false},
        // A clock a day ahead does not win every merge from now on.
        Case{"ATimeInTheFutureCountsAsNow", BASE, {entry("bank", "ours", NOW)}, {entry("bank", "theirs", NOW + 86400)},
             "ours", "theirs", false},
        Case{"AChangeAfterTheDeletionBringsTheEntryBack", BASE, with_deletion({}, "bank", NOW - 60),
             {entry("bank", "theirs", NOW - 30)}, "theirs", "", true},
        Case{"ADeletionAfterTheChangeStands", BASE, with_deletion({}, "bank", NOW - 30),
             {entry("bank", "theirs", NOW - 60)}, std::nullopt, "", false},
        Case{"TheirDeletionAfterOurChangeDeletesIt", BASE, {entry("bank", "ours", NOW - 60)},
             with_deletion({}, "bank", NOW - 30), std::nullopt, "", true},
        Case{"OurChangeAfterTheirDeletionStays", BASE, {entry("bank", "ours", NOW - 30)},
             with_deletion({}, "bank", NOW - 60), "ours", "", false},
        // The branches added the vault each on its own: git's base is empty.
        Case{"WithoutABaseBothAddedAndTheLaterWins", {}, {entry("bank", "ours", NOW - 60)},
             {entry("bank", "theirs", NOW - 30)}, "theirs", "ours", true}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// Fields that only one side changed are each side's own, whichever side's
// entry is the later: the later one wins only what both changed.
TEST(ThreeWayMerge, TheLaterSideWinsOnlyTheFieldsBothChanged) {
    const ThreeWayMerge merge =
        merge_versions({entry("bank", "b0", BASE_TIME, "ann")}, {entry("bank", "ours", NOW - 60, "bob")},
                       {entry("bank", "theirs", NOW - 30, "ann")}, true, NOW);
    EXPECT_EQ(merge.merged.find("bank"), "theirs");
    EXPECT_EQ(merged_side(merge.merged.find_entry("bank")->details).username, "bob");
    ASSERT_EQ(merge.both_changed.size(), 1u);
    EXPECT_EQ(merge.both_changed[0].fields, std::vector<std::string>{"password"});
}

// A field other than the password that both changed: the later wins it,
// and the other's entry as it stood goes into the history whole.
TEST(ThreeWayMerge, AFieldBothChangedKeepsTheOtherVersionInTheHistory) {
    const ThreeWayMerge merge =
        merge_versions({entry("bank", "b0", BASE_TIME, "ann")}, {entry("bank", "b0", NOW - 30, "bob")},
                       {entry("bank", "b0", NOW - 60, "cyd")}, true, NOW);
    const EntryDetails details = merged_side(merge.merged.find_entry("bank")->details);
    EXPECT_EQ(details.username, "bob");
    ASSERT_EQ(details.history.size(), 1u);
    EXPECT_EQ(details.history[0].fields.username, "cyd");
    EXPECT_EQ(details.history[0].password, "b0");
}

// The legacy format keeps neither times nor history: a password both
// changed cannot be decided without losing one of them.
TEST(ThreeWayMerge, LegacyPasswordChangedBothWaysIsUndecided) {
    const ThreeWayMerge merge = merge_versions({{"bank", "b0"}, {"mail", "m0"}}, {{"bank", "ours"}, {"mail", "m0"}},
                                               {{"bank", "theirs"}, {"mail", "m1"}}, false, NOW);
    EXPECT_EQ(merge.undecided, std::vector<std::string>{"bank"});
    // Changed on one side only: taken all the same.
    EXPECT_EQ(merge.merged.find("mail"), "m1");
}

}  // namespace
