// What a save decides from the file it finds, case by case, without a file.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "console/commands/save_plan.h"

using namespace vardeko;

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

const FileStamp KNOWN{true, 10, 1};
const FileStamp OTHER{true, 10, 2};
const FileStamp AGREED{true, 10, 3};

struct Case {
    const char* name;
    FileState state;
    FileStamp stamp;
    bool sealed_file;
    std::optional<LoadResult> opened;
    bool run_seals;
    bool unsealed_here;
    SaveStep step;
    bool offer_password;
    bool seal;
    const char* found;
};

const Case CASES[] = {
    {"no file", FileState::Missing, {}, false, std::nullopt, false, false, SaveStep::Write, false, false, ""},
    {"the file this run knows", FileState::Read, KNOWN, false, std::nullopt, false, false, SaveStep::Write, false,
     false, ""},
    {"the version the user agreed to overwrite", FileState::Read, AGREED, false, std::nullopt, false, false,
     SaveStep::Write, false, false, ""},
    {"another save that opens", FileState::Read, OTHER, false, LoadResult::Loaded, false, false, SaveStep::Merge,
     false, false, ""},
    {"another save, sealed", FileState::Read, OTHER, true, LoadResult::Loaded, false, false, SaveStep::Merge, false,
     true, ""},
    {"another save, sealed, and this run said unseal", FileState::Read, OTHER, true, LoadResult::Loaded, false, true,
     SaveStep::Merge, false, false, ""},
    {"another save, sealed, and this run seals too", FileState::Read, OTHER, true, LoadResult::Loaded, true, false,
     SaveStep::Merge, false, false, ""},
    {"another master password", FileState::Read, OTHER, false, LoadResult::WrongPassword, false, false,
     SaveStep::Ask, true, false, "was saved by another run under a master password this one does not know"},
    {"entries that do not read", FileState::Read, OTHER, false, LoadResult::Doubtful, false, false, SaveStep::Ask,
     true, false, "do not read as a vault under this run's master password"},
    {"damaged sealed contents", FileState::Read, OTHER, true, LoadResult::Damaged, false, false, SaveStep::Ask, false,
     true, "is damaged"},
    {"a later sealed version", FileState::Unsupported, OTHER, true, std::nullopt, false, false, SaveStep::Ask, false,
     true, "is sealed in a way this vardeko cannot read (version 2)"},
    {"a sealed file cut short", FileState::TooShort, OTHER, true, std::nullopt, false, false, SaveStep::Ask, false,
     true, "is too short to be a vault (version 2)"},
    {"a legacy file cut short", FileState::TooShort, OTHER, false, std::nullopt, false, false, SaveStep::Ask, false,
     false, "is too short to be a vault"},
    {"the agreed version of a sealed file, overwritten sealed", FileState::TooShort, AGREED, true, std::nullopt, false,
     false, SaveStep::Write, false, true, ""},
    {"a directory", FileState::Unreadable, {}, false, std::nullopt, false, false, SaveStep::Fail, false, false,
     ""},
    {"a dangling link", FileState::Dangling, {}, false, std::nullopt, false, false, SaveStep::Fail, false, false, ""},
    {"too large", FileState::TooLarge, {}, false, std::nullopt, false, false, SaveStep::Fail, false, false, ""},
};

}  // namespace

TEST(SavePlan, DecidesFromTheFileFoundAndWhatTheRunKnows) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        FoundFile found{c.state, c.stamp, c.sealed_file, c.opened,
                        Result::failure(Result::Code::Failed, "vault", "version 2")};
        const SavePlan plan = plan_save("vault", SaveKnowledge{KNOWN, AGREED, c.run_seals, c.unsealed_here}, found);
        EXPECT_EQ(plan.step, c.step);
        EXPECT_EQ(plan.offer_password, c.offer_password);
        EXPECT_EQ(plan.seal, c.seal);
        if (c.step == SaveStep::Fail) {
            EXPECT_EQ(plan.failure.problem, "version 2");
        } else {
            EXPECT_THAT(plan.found, HasSubstr(c.found));
        }
    }
}

TEST(SavePlan, TheReportNamesEachKeyTakenAndEachKeyBothSidesChanged) {
    MergeResult merged;
    EXPECT_THAT(merge_report("v", merged, {}), IsEmpty());
    merged.taken = {{"bank", Took::Changed}, {"zoo", Took::Deleted}, {"k4", Took::New}};
    merged.both_changed = {"mail", "shop"};
    EXPECT_THAT(merge_report("v", merged, {{"mail", "m"}}),
                ElementsAre("Took from another save of v: bank (changed), zoo (deleted), k4 (new)",
                            "Key <mail> was changed by another save of v too; this run's password is kept",
                            "Key <shop> was changed by another save of v too; this run's deletion stands"));
}
