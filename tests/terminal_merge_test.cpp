// merge in the built vardeko: two copies of one vault, each changed by its
// own runs from the shell, merged into one.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "terminal_session.h"
#include "vault/entry_details.h"
#include "vault/sealed_format.h"

using namespace terminal;

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::string MASTER = "Master12";

class MergeCopies : public Terminal {
protected:
    // Runs vardeko with `arguments` in the test's directory without a
    // terminal, the master password on descriptor 3 and `new_password` on
    // standard input.
    Finished vardeko(const std::string& arguments, const std::string& new_password = "") {
        std::vector<std::string> environment = ENVIRONMENT;
        environment.push_back(std::string("VARDEKO=") + VARDEKO_BINARY);
        const std::string line = "cd \"$0\" && printf '%s\\n' " + MASTER + " | { printf '%s\\n' '" + new_password +
                                 "' | \"$VARDEKO\" --password-fd 3 " + arguments + "; } 3<&0 2>&1";
        return run_without_terminal({"/bin/sh", "-c", line, directory_.string()}, environment);
    }

    Database sealed_contents(const std::string& path) {
        Database database;
        SealKey key;
        VaultFile file = load_database(path);
        EXPECT_EQ(unlock_vault(MASTER, file.contents, database, key), LoadResult::Loaded);
        return database;
    }
};

}  // namespace

TEST_F(MergeCopies, TwoCopiesChangedApartMergeIntoOne) {
    ASSERT_TRUE(save_database(vault_, MASTER, {{"bank", "s3cret"}, {"mail", "m41l"}}).ok());
    ASSERT_EQ(vardeko("seal").status, 0);
    // What a sync client leaves when two machines saved before it carried
    // either save across.
    const std::string copy = (directory_ / "vardeko_db.sync-conflict").string();
    std::filesystem::copy_file(vault_, copy);
    ASSERT_EQ(vardeko("set web", "w3b").status, 0);
    const Finished changed_there = vardeko("--vault vardeko_db.sync-conflict --yes set bank", "n3w-bank");
    ASSERT_EQ(changed_there.status, 0) << changed_there.output;
    ASSERT_EQ(vardeko("--vault vardeko_db.sync-conflict --yes delete mail").status, 0);

    const Finished merged = vardeko("--yes merge vardeko_db.sync-conflict");
    EXPECT_EQ(merged.status, 0) << merged.output;
    EXPECT_THAT(merged.output, HasSubstr("0 new, 1 changed, 1 kept, 1 deleted\nChanged: bank\nKept: web\n"
                                         "Deleted: mail\nbank: password from the copy\nMerge them?: yes\n"
                                         "Merged 2 entries\nSave successful: true\n"));
    const Database after = sealed_contents(vault_);
    EXPECT_EQ(after.find("bank"), std::optional<std::string_view>("n3w-bank"));
    EXPECT_TRUE(after.contains("web"));
    EXPECT_FALSE(after.contains("mail"));
    const EntryDetails bank = decode_details(after.find_entry("bank")->details).value();
    ASSERT_EQ(bank.history.size(), 1U);
    EXPECT_EQ(bank.history[0].password, "s3cret");

    // Merged once, the copy holds nothing more.
    const Finished again = vardeko("merge vardeko_db.sync-conflict");
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_THAT(again.output, HasSubstr("nothing was merged"));
    EXPECT_THAT(again.output, Not(HasSubstr("Merge them?")));
}

// Two machines changed one entry apart: this one its address, the other
// its password a moment later, and kept a file in it. Both changes survive, and the summary says
// which field came from where; the history holds what each replaced.
TEST_F(MergeCopies, EachFieldOfAnEntryChangedApartSurvives) {
    // Made long ago, so that each machine's change is later, whatever the
    // second of this test.
    EntryDetails made;
    made.url = "https://bank.example";
    made.created = made.modified = 1700000000;
    const SealKey key = new_seal_key(MASTER);
    ASSERT_TRUE(save_database(vault_, MASTER, {{"bank", "s3cret", encode_details(made)}}, {}, real_system(), &key).ok());
    const std::string copy = (directory_ / "vardeko_db.sync-conflict-20270104-101500-PHONE").string();
    std::filesystem::copy_file(vault_, copy);
    const Finished url = vardeko("--yes edit bank url https://new.bank.example");
    ASSERT_EQ(url.status, 0) << url.output;
    const Finished password = vardeko("--vault " + copy + " --yes set bank", "n3w-bank");
    ASSERT_EQ(password.status, 0) << password.output;
    write_file("codes.txt", "1 2 3\n");
    const Finished attached = vardeko("--vault " + copy + " --yes attach bank codes.txt");
    ASSERT_EQ(attached.status, 0) << attached.output;

    const Finished merged = vardeko("--yes merge " + copy);
    EXPECT_EQ(merged.status, 0) << merged.output;
    EXPECT_THAT(merged.output, HasSubstr("0 new, 1 changed, 0 kept, 0 deleted\nChanged: bank\n"
                                         "bank: password from the copy, attachment codes.txt from the copy, url kept\n"
                                         "Merge them?: yes\nMerged 1 entry\nSave successful: true\n"));
    const Database after = sealed_contents(vault_);
    EXPECT_EQ(after.find("bank"), std::optional<std::string_view>("n3w-bank"));
    const EntryDetails bank = decode_details(after.find_entry("bank")->details).value();
    EXPECT_EQ(bank.url, "https://new.bank.example");
    ASSERT_EQ(bank.attachments.size(), 1U);
    EXPECT_EQ(bank.attachments[0].bytes, "1 2 3\n");
    std::vector<std::string> earlier;
    for (const EarlierVersion& version : bank.history) {
        earlier.push_back(std::string(version.password) + " " + std::string(version.fields.url));
    }
    // The entry as both machines held it before their changes, once, and
    // as the other held it before its attachment: neither changed what
    // the other did, so no side went in whole.
    EXPECT_THAT(earlier,
                ::testing::UnorderedElementsAre("s3cret https://bank.example", "n3w-bank https://bank.example"));

    // Merged the other way (the password now alike), the copy ends the
    // same.
    const Finished back = vardeko("--vault " + copy + " --yes merge vardeko_db");
    EXPECT_EQ(back.status, 0) << back.output;
    EXPECT_THAT(back.output, HasSubstr("Changed: bank\nbank: url from the copy\nMerge them?: "));
    const Database copied = sealed_contents(copy);
    EXPECT_EQ(copied.find("bank"), after.find("bank"));
    EXPECT_EQ(decode_details(copied.find_entry("bank")->details).value().url, "https://new.bank.example");
}

// A copy under another master password, as a script merges it: that
// password on its own descriptor, one try.
TEST_F(MergeCopies, ACopyUnderAnotherMasterPasswordFromItsDescriptor) {
    ASSERT_TRUE(save_database(vault_, MASTER, {{"bank", "s3cret"}}).ok());
    ASSERT_TRUE(save_database((directory_ / "other_db").string(), "Other123", {{"mail", "m41l"}}).ok());
    write_file("other.pw", "Other123\n");
    write_file("wrong.pw", "Other12\n");
    const Finished wrong = vardeko("--other-password-fd 4 --yes merge other_db 4<wrong.pw");
    EXPECT_EQ(wrong.status, 5) << wrong.output;
    EXPECT_THAT(wrong.output, HasSubstr("Cannot merge other_db: the password read from file descriptor 4 is wrong\n"));
    const Finished merged = vardeko("--other-password-fd 4 --yes merge other_db 4<other.pw");
    EXPECT_EQ(merged.status, 0) << merged.output;
    EXPECT_THAT(merged.output, HasSubstr("1 new, 0 changed, 1 kept, 0 deleted\n"));
}

// A sync client's conflict copy is named with blanks, and Dropbox's with an
// apostrophe too. Taken whole from the shell (the README's own example), at
// the merge prompt and after the command on its line; once the name was
// refused from the shell and cut at its first blank in the dialogue, which
// merged the vault with itself: "nothing was merged".
TEST_F(MergeCopies, AConflictCopyNamedWithBlanksIsTakenWhole) {
    const Database ours = {{"bank", "s3cret"}, {"mail", "m41l"}};
    const Database theirs = {{"bank", "s3cret"}, {"mail", "m41l"}, {"shop", "sh0p"}};
    const std::string summary = "1 new, 0 changed, 2 kept, 0 deleted\r\nNew: shop\r\nKept: bank, mail\r\nMerge them?: ";
    ASSERT_TRUE(save_database(at("vardeko_db (conflicted copy)"), MASTER, theirs).ok());
    ASSERT_TRUE(save_database(at("vardeko_db (Ann's conflicted copy)"), MASTER, theirs).ok());

    ASSERT_TRUE(save_database(vault_, MASTER, ours).ok());
    const Finished merged = vardeko("--yes merge \"vardeko_db (conflicted copy)\"");
    EXPECT_EQ(merged.status, 0) << merged.output;
    EXPECT_THAT(merged.output, HasSubstr("New: shop\n"));
    EXPECT_EQ(contents_of(vault_, MASTER), theirs);

    for (const std::string& name : {std::string("vardeko_db (Ann's conflicted copy)"),
                                    std::string("  vardeko_db (conflicted copy)  ")}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(save_database(vault_, MASTER, ours).ok());
        end_session(session_);
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_NO_FATAL_FAILURE(unlock(MASTER));
        // Both copies are offered at the start; declined, they stay for
        // merge to take by name.
        for (int offered = 0; offered < 2; ++offered) {
            ASSERT_TRUE(expect(session_, "Merge them?: "));
            send_keys(session_, "n\r");
        }
        command("merge");
        ASSERT_TRUE(expect(session_, "(Merge) Enter File Name: "));
        send_keys(session_, name + "\r");
        ASSERT_TRUE(expect(session_, summary));
        send_keys(session_, "n\r");
        ASSERT_TRUE(expect(session_, "Nothing was merged\r\n"));
        // Typed after the command, the rest of the line is the name.
        command("merge " + name);
        ASSERT_TRUE(expect(session_, summary));
        send_keys(session_, "y\r");
        ASSERT_TRUE(expect(session_, "Merged 1 entry\r\n"));
        command("save");
        ASSERT_TRUE(expect(session_, "Save successful: true\r\n"));
        command("exit");
        EXPECT_EQ(wait_for_exit(session_), 0);
        EXPECT_EQ(contents_of(vault_, MASTER), theirs);
    }
}

// The vault's own file under another name merges nothing, and "nothing was
// merged" would have the user delete the copy they meant, with the other
// machine's changes in it: each name of it is refused, saying why.
TEST_F(MergeCopies, TheVaultsOwnFileIsRefusedUnderAnyName) {
    ASSERT_TRUE(save_database(vault_, MASTER, {{"bank", "s3cret"}}).ok());
    std::filesystem::create_symlink("vardeko_db", directory_ / "linked");
    std::filesystem::create_hard_link(vault_, directory_ / "hard");
    for (const std::string& name : {std::string("vardeko_db"), std::string("./vardeko_db"), vault_,
                                    std::string("linked"), std::string("hard")}) {
        SCOPED_TRACE(name);
        const Finished refused = vardeko("merge '" + name + "'");
        EXPECT_EQ(refused.status, 2) << refused.output;
        EXPECT_THAT(refused.output,
                    HasSubstr("Cannot merge " + name + ": it is this vault's own file (vardeko_db), not another copy "
                              "of it\n"));
        EXPECT_THAT(refused.output, Not(HasSubstr("nothing was merged")));
    }
}
