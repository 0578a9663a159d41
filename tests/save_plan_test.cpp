// What a save decides from the file it finds, case by case, without a file.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "console/commands/save_plan.h"
#include "printers.h"

using namespace vardeko;

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// The three stamps differ only in their last value, so that value alone decides whether a found
// file is the one the run knows, the one the user agreed to overwrite, or neither. With KNOWN or
// AGREED the plan goes straight to Write; OTHER makes the state and the load result count.
const FileStamp KNOWN{true, 10, 1};
const FileStamp OTHER{true, 10, 2};
const FileStamp AGREED{true, 10, 3};

// One row of the table: the first six members after the name describe the file and the run, the
// rest is the plan expected. Rows are filled by position, and neighbouring bools swapped by
// mistake would still compile.
struct Case {
    const char* name;
    FileState state;
    FileStamp stamp;
    bool sealed_file;
    // Has no value where there was no attempt to open the file: its stamp already settles the
    // matter, or its state is not Read.
    std::optional<LoadResult> opened;
    bool run_seals;
    bool unsealed_here;
    SaveStep step;
    bool offer_password;
    // Expected only when the file is sealed while the run neither seals already nor unsealed the
    // vault itself. It says that sealing is carried over from the file, so it stays false when
    // run_seals is true.
    bool seal;
    // Part of the message, looked for in plan.failure.problem on Fail rows and in plan.found on
    // the others.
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
    {"a damaged sealed header", FileState::Damaged, OTHER, true, std::nullopt, false, false, SaveStep::Ask, false,
     true, "is damaged (version 2)"},
    {"a legacy file cut short", FileState::TooShort, OTHER, false, std::nullopt, false, false, SaveStep::Ask, false,
     false, "is too short to be a vault"},
    {"the agreed version of a sealed file, overwritten sealed", FileState::TooShort, AGREED, true, std::nullopt, false,
     false, SaveStep::Write, false, true, ""},
    {"a directory", FileState::Unreadable, {}, false, std::nullopt, false, false, SaveStep::Fail, false, false,
     ""},
    {"a dangling link", FileState::Dangling, {}, false, std::nullopt, false, false, SaveStep::Fail, false, false, ""},
    // The run holds the vault: what ran out is memory.
    {"too large", FileState::TooLarge, {}, false, std::nullopt, false, false, SaveStep::Fail, false, false,
     "not enough memory to read it again"},
};

}  // namespace

TEST(SavePlan, DecidesFromTheFileFoundAndWhatTheRunKnows) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        // Each row gets the same failed Result, even where the file was read. Its "version 2" is a
        // marker that shows whether the plan passes the reader's own detail on into its message.
        FoundFile found{c.state, c.stamp, c.sealed_file, c.opened,
                        Result::failure(Result::Code::Failed, "vault", "version 2"), std::nullopt};
        // Neither the run nor the file has a sealed stamp here, so identity and save count play no
        // part in these rows.
        const SavePlan plan =
            plan_save("vault", SaveKnowledge{KNOWN, AGREED, c.run_seals, c.unsealed_here, std::nullopt}, found);
        EXPECT_EQ(plan.step, c.step);
        // A password is offered only for WrongPassword and Doubtful, where another one might open
        // the file. Damaged contents and unreadable headers are asked about without that choice.
        EXPECT_EQ(plan.offer_password, c.offer_password);
        EXPECT_EQ(plan.seal, c.seal);
        // Whatever is written sealed gets its identity and count here.
        const bool writes = c.step == SaveStep::Write || c.step == SaveStep::Merge;
        // A stamp needs both a step that writes and a reason to seal. A sealed file merged by a
        // run that seals has seal false and still gets one; damaged sealed contents have seal true
        // but end in Ask, so they get none.
        EXPECT_EQ(plan.sealed_stamp.has_value(), writes && (c.run_seals || c.seal));
        if (c.step == SaveStep::Fail) {
            // A Fail must keep the reader's detail as well as any text of its own: the row for a
            // file that is too large needs both "version 2" and the memory message.
            EXPECT_THAT(plan.failure.problem, HasSubstr("version 2"));
            EXPECT_THAT(plan.failure.problem, HasSubstr(c.found));
        } else {
            EXPECT_THAT(plan.found, HasSubstr(c.found));
        }
    }
}

TEST(SavePlan, TheReportNamesEachKeyTakenAndEachKeyBothSidesChanged) {
    MergeResult merged;
    // A merge that took nothing and met no conflict reports no lines at all.
    EXPECT_THAT(merge_report("v", merged, {}), IsEmpty());
    merged.taken = {{"bank", Took::Changed}, {"zoo", Took::Deleted}, {"k4", Took::New}};
    // Each of these keys gets its own line, and the wording depends on the two arguments below:
    // shop is not among this run's entries, so its deletion stands; wiki is, but has no fields
    // listed, so the whole entry is kept.
    merged.both_changed = {"mail", "shop", "web", "wiki"};
    // One field reads "is kept", several are joined with commas and a final "and" and read "are
    // kept".
    merged.fields_both_changed = {{"mail", {"password"}}, {"web", {"username", "url", "notes"}}};
    EXPECT_THAT(merge_report("v", merged, {{"mail", "m"}, {"web", "w"}, {"wiki", "k"}}),
                ElementsAre("Took from another save of v: bank (changed), zoo (deleted), k4 (new)",
                            "Key <mail> was changed by another save of v too; this run's password is kept",
                            "Key <shop> was changed by another save of v too; this run's deletion stands",
                            "Key <web> was changed by another save of v too; this run's username, url and notes are "
                            "kept",
                            // Deleted there, changed here.
                            "Key <wiki> was changed by another save of v too; this run's entry is kept"));
}

// A sealed file carries its vault's identity and save count: an older copy
// put back, a fork, a copy from before the count, or another vault's file,
// is asked about, not merged.
TEST(SavePlan, ASealedFileThatIsNoLaterSaveOfTheRunsIsAskedAbout) {
    const std::string A(16, 'a');
    const std::string B(16, 'b');
    // Shared by two cases: a sealed file with an empty identity and a legacy file with no stamp.
    // Both lack a count to set against the run's 5.
    const char* const WITHOUT_COUNT = "vault holds this vault without the save count of the sealed file this run "
                                      "opened (an older copy, or another run unsealed it)";
    struct StampCase {
        const char* name;
        std::optional<SealedStamp> run;
        // No value stands for a legacy file; the loop also derives sealed_file from it.
        std::optional<SealedStamp> file;
        SaveStep step;
        const char* found;
    };
    // A run with an identity merges only a file with the same identity and a higher count: 6
    // against 5 merges, 5 and 4 ask. Identity comes before count, so vault B asks although 9 is
    // above 5. A run without an identity has nothing to compare and merges.
    const StampCase cases[] = {
        {"a later save of this vault", SealedStamp{A, 5}, SealedStamp{A, 6}, SaveStep::Merge, ""},
        {"another save with the same count: a fork", SealedStamp{A, 5}, SealedStamp{A, 5}, SaveStep::Ask,
         "vault holds a copy of this vault that was changed apart from the one this run opened, not a later save of "
         "it"},
        {"an older copy", SealedStamp{A, 5}, SealedStamp{A, 4}, SaveStep::Ask,
         "vault holds an older copy of this vault than the one this run opened"},
        {"another vault", SealedStamp{A, 5}, SealedStamp{B, 9}, SaveStep::Ask,
         "vault holds another vault than the one this run opened"},
        {"a file of the first sealed version, without an identity", SealedStamp{A, 5}, SealedStamp{"", 0},
         SaveStep::Ask, WITHOUT_COUNT},
        {"a legacy file", SealedStamp{A, 5}, std::nullopt, SaveStep::Ask, WITHOUT_COUNT},
        {"a run that read the first sealed version", SealedStamp{"", 0}, SealedStamp{A, 1}, SaveStep::Merge, ""},
        {"a run that read a legacy file", std::nullopt, SealedStamp{A, 1}, SaveStep::Merge, ""},
    };
    for (const StampCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each file opens and has a stamp the run does not know, so without the sealed stamps it
        // would be merged. Any Ask therefore comes from identity or count.
        const FoundFile found{FileState::Read, OTHER, c.file.has_value(), LoadResult::Loaded, Result::success(), c.file};
        const SavePlan plan = plan_save("vault", SaveKnowledge{KNOWN, std::nullopt, true, false, c.run}, found);
        EXPECT_EQ(plan.step, c.step);
        // The whole message is compared, not a part of it, because the cases differ only in their
        // wording.
        EXPECT_EQ(plan.found, c.found);
        EXPECT_FALSE(plan.offer_password);
    }
}

TEST(SavePlan, ASealedSaveCountsOnFromTheHigherOfTheRunAndTheFile) {
    const std::string A(16, 'a');
    const std::string B(16, 'b');
    // Varies just the two sealed stamps; everything else about the run and the file stays fixed.
    const auto next = [](std::optional<SealedStamp> run, std::optional<SealedStamp> file) {
        return next_sealed_stamp(SaveKnowledge{KNOWN, std::nullopt, true, false, std::move(run)},
                                 FoundFile{FileState::Read, OTHER, true, LoadResult::Loaded, Result::success(),
                                           std::move(file)});
    };
    // The higher count plus one: max(5, 7) + 1 = 8.
    EXPECT_EQ(next(SealedStamp{A, 5}, SealedStamp{A, 7}), (SealedStamp{A, 8}));
    EXPECT_EQ(next(SealedStamp{A, 5}, std::nullopt), (SealedStamp{A, 6}));
    // The run's count above the file's: a version 1 file (no identity, no
    // count) or an older copy the user agreed to overwrite.
    EXPECT_EQ(next(SealedStamp{A, 7}, SealedStamp{"", 0}), (SealedStamp{A, 8}));
    // Counting on from the file's 5 would give 6, and a run that had opened save 7 would then take
    // the newest file for an older copy.
    EXPECT_EQ(next(SealedStamp{A, 7}, SealedStamp{A, 5}), (SealedStamp{A, 8}));
    // A run without a stamp adopts the file's identity, so other runs still see the same vault.
    EXPECT_EQ(next(std::nullopt, SealedStamp{B, 3}), (SealedStamp{B, 4}));
    const SealedStamp fresh = next(std::nullopt, std::nullopt);
    EXPECT_EQ(fresh.vault_id.size(), 16u);
    EXPECT_EQ(fresh.generation, 1u);
    // Each call without any identity makes a new one; a constant would let two unrelated vaults
    // pass for saves of each other.
    EXPECT_NE(next(std::nullopt, std::nullopt).vault_id, fresh.vault_id);
    // An empty identity counts as none: a new one is made and the count goes from 0 to 1.
    EXPECT_EQ(next(SealedStamp{"", 0}, std::nullopt).generation, 1u);
    EXPECT_EQ(next(SealedStamp{"", 0}, std::nullopt).vault_id.size(), 16u);
}
