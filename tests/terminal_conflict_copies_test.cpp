// A sync client's conflict copy beside the vault, as the built vardeko
// meets it: named by a one-shot command, merged by merge --conflicts and
// then removed after a yes, offered in the dialogue at the start; a file of
// a copy's name that is another vault, or no vault, is never named.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "terminal_session.h"

using namespace terminal;

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::string MASTER = "Master12";
const std::string DROPBOX = "vardeko_db (Ann's conflicted copy 2027-01-04)";

class ConflictCopies : public Terminal {
protected:
    // vardeko in the test's directory with the master password on
    // descriptor 3 and `new_password` on standard input.
    Scripted vardeko(const std::string& arguments, const std::string& new_password = "") {
        return run_script(directory_, "printf '%s\\n' " + MASTER + " | { printf '%s\\n' '" + new_password +
                                          "' | \"$VARDEKO\" --password-fd 3 " + arguments + "; } 3<&0");
    }
    bool exists(const std::string& name) { return std::filesystem::exists(directory_ / name); }
};

}  // namespace

TEST_F(ConflictCopies, AOneShotCommandNamesTheCopyAndMergeConflictsTakesItThenRemovesIt) {
    ASSERT_EQ(vardeko("create --sealed").status, 0);
    ASSERT_EQ(vardeko("set bank", "s3cret").status, 0);
    // A copy named like OneDrive's that holds nothing the vault does not: no
    // news, and never named.
    std::filesystem::copy_file(vault_, directory_ / "vardeko_db-old");
    // The other machine's save, which the sync client kept beside this one.
    std::filesystem::copy_file(vault_, directory_ / DROPBOX);
    ASSERT_EQ(vardeko("--vault \"" + DROPBOX + "\" set mail", "m41l").status, 0);
    // Named like copies, but another sealed vault, and no vault at all.
    std::filesystem::create_directory(directory_ / "other");
    ASSERT_EQ(run_script(directory_ / "other", "printf 'Other-pw9\\nOther-pw9\\n' | \"$VARDEKO\" --password-fd 0 "
                                               "create --sealed").status,
              0);
    ASSERT_EQ(run_script(directory_ / "other", "printf 'Other-pw9\\n' | { printf 'x\\n' | \"$VARDEKO\" "
                                               "--password-fd 3 set other; } 3<&0").status,
              0);
    std::filesystem::copy_file(directory_ / "other" / "vardeko_db",
                               directory_ / "vardeko_db.sync-conflict-20270104-093000-7XQ2ABC");
    std::ofstream(directory_ / "vardeko_db (1)") << "not a vault at all\n";

    const Scripted listed = vardeko("print");
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, "bank\n");
    EXPECT_THAT(listed.err, HasSubstr("A sync client left a conflict copy of this vault beside it: " + DROPBOX +
                                      "; vardeko merge --conflicts merges it\n"));
    EXPECT_THAT(listed.err, Not(HasSubstr("sync-conflict")));
    EXPECT_THAT(listed.err, Not(HasSubstr("(1)")));
    EXPECT_THAT(listed.err, Not(HasSubstr("vardeko_db-old")));

    // Without a terminal the removal is not answered: the copy stays.
    const Scripted merged = vardeko("--yes merge --conflicts");
    EXPECT_EQ(merged.status, 0) << merged.err;
    EXPECT_THAT(merged.err, HasSubstr("Conflict copy: " + DROPBOX + "\n1 new, 0 changed, 1 kept, 0 deleted\n"
                                      "New: mail\nKept: bank\nMerge them?: yes\nMerged 1 entry\n"
                                      "Save successful: true\n" + DROPBOX +
                                      " is merged into the vault and saved; left there, the sync client syncs it on "
                                      "to your other machines\nRemove the conflict copy?: yes\nRemoved " + DROPBOX +
                                      "\n"));
    EXPECT_FALSE(exists(DROPBOX));
    EXPECT_TRUE(exists("vardeko_db.sync-conflict-20270104-093000-7XQ2ABC"));
    EXPECT_TRUE(exists("vardeko_db (1)"));
    EXPECT_EQ(vardeko("print").out, "bank\nmail\n");

    // Nothing beside it to merge: said, and nothing changed.
    const Scripted none = vardeko("merge --conflicts");
    EXPECT_EQ(none.status, 0);
    EXPECT_THAT(none.err, HasSubstr("There is no conflict copy of this vault beside it\n"));
}

TEST_F(ConflictCopies, TheDialogueOffersACopyAtTheStartAndAsksToRemoveItAfterTheSave) {
    ASSERT_TRUE(save_database(vault_, MASTER, {{"bank", "s3cret"}}).ok());
    // A legacy copy is a copy when this vault's master password opens it.
    ASSERT_TRUE(save_database((directory_ / "vardeko_db-LAPTOP-2").string(), MASTER,
                              {{"bank", "s3cret"}, {"web", "w3b"}})
                    .ok());
    // The same name under another master password: no copy of this vault.
    ASSERT_TRUE(save_database((directory_ / "vardeko_db 2").string(), "Other-pw9", {{"x", "y"}}).ok());
    start();
    unlock(MASTER);
    EXPECT_THAT(expect(session_, "Merge them?: "),
                testing::Optional(HasSubstr("A sync client left a conflict copy of this vault beside it: "
                                            "vardeko_db-LAPTOP-2\r\n1 new, 0 changed, 1 kept, 0 deleted\r\n")));
    send_keys(session_, "y\r");
    ASSERT_TRUE(expect(session_, "Merged 1 entry\r\n"));
    command("save");
    ASSERT_TRUE(expect(session_, "Remove the conflict copy?: "));
    send_keys(session_, "y\r");
    ASSERT_TRUE(expect(session_, "Removed vardeko_db-LAPTOP-2\r\n"));
    command("exit");
    EXPECT_EQ(wait_for_exit(session_), 0);
    EXPECT_FALSE(exists("vardeko_db-LAPTOP-2"));
    EXPECT_TRUE(exists("vardeko_db 2"));
    EXPECT_EQ(contents_of(vault_, MASTER), (Database{{"bank", "s3cret"}, {"web", "w3b"}}));
}
