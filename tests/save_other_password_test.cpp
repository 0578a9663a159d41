// Saving where another run saved the vault under another master password,
// or left it damaged: never merged unasked.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "console/commands/commands.h"
#include "dialogue.h"
#include "sample_vaults.h"

using namespace vardeko;
using namespace dialogue;

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

Database six_entries() {
    return {{"amazon", "Amz-Pass-1"}, {"bank", "Bank-Pass-2"}, {"github", "Gh-Pass-3"},
            {"mail", "Mail-Pass-4"},  {"shop", "Shop-Pass-5"}, {"work", "Work-Pass-6"}};
}

}  // namespace

// Another run's reset to a master password that begins like this run's
// one turns the file into garbage under this run's password: it must go to
// the question, never into the merge.
TEST_F(SaveBeside, AFileThatOnlyBeginsToReadUnderThisRunsPasswordIsNotMerged) {
    for (const auto& [mine, theirs] : {std::pair{"Summer2023!", "Summer2024!"}, {"NewMaster99", "NewMaster00"}}) {
        SCOPED_TRACE(theirs);
        given_vault(mine, six_entries());
        OpenVault a = opened(mine);
        OpenVault b = opened(mine);
        b.master_password = theirs;
        ASSERT_EQ(save(b), "Save successful: true\n");
        set(a, "wifi", "w");
        const Secret before = read_file(vault_);
        // B's check record says the file is under another master password.
        std::string out = save(a, "n");
        EXPECT_THAT(out, HasSubstr(vault_ + " was saved by another run under a master password this one does not "
                                            "know\n" + CHOICES));
        // Without it (a copy from elsewhere), the entries tell.
        std::filesystem::remove(vault_ + ".check");
        out = save(a, "n");
        EXPECT_THAT(out, HasSubstr(vault_ + " was changed elsewhere and its entries do not read as a vault under this "
                                            "run's master password"));
        EXPECT_THAT(out, HasSubstr(CHOICES + "Overwrite it?: Save successful: false\n"));
        EXPECT_THAT(out, Not(HasSubstr("Took from")));
        EXPECT_EQ(read_file(vault_), before);
        EXPECT_EQ(vault_contents(theirs), six_entries());
    }
}

TEST_F(SaveBeside, ADamagedFileIsNotMerged) {
    for (const std::string& damage : {std::string("separator"), std::string("last byte")}) {
        SCOPED_TRACE(damage);
        given_vault("mp", {{"a", "1"}, {"b", "2"}});
        OpenVault run = opened("mp");
        Secret plain = xor_cipher("mp", read_file(vault_));
        if (damage == "separator") {
            plain[plain.find(':')] = '\0';
        } else {
            plain.back() = static_cast<char>(~plain.back());
        }
        write_file(vault_, xor_cipher("mp", plain));
        const Secret damaged = read_file(vault_);
        set(run, "c", "3");
        const std::string out = save(run, "n");
        EXPECT_THAT(out, HasSubstr("do not read as a vault under this run's master password"));
        EXPECT_THAT(out, Not(HasSubstr("Took from")));
        EXPECT_EQ(read_file(vault_), damaged);
        EXPECT_EQ(run.table.entries(), (Database{{"a", "1"}, {"b", "2"}, {"c", "3"}}));
    }
}

// A file that another run left with a damaged magic is no legacy vault to
// merge: the save says so and asks, and only "y" overwrites it.
TEST_F(SaveBeside, AFileWithADamagedMagicIsNotTakenForALegacyOne) {
    for (const std::string answer : {"n", "y"}) {
        SCOPED_TRACE(answer);
        given_vault("mp", {{"a", "1"}});
        OpenVault run = opened("mp");
        const Secret damaged("\x89VDKSEA");
        write_file(vault_, damaged);
        set(run, "b", "2");
        const std::string out = save(run, answer);
        EXPECT_THAT(out, HasSubstr("vardeko_db was changed elsewhere and is damaged (it ends after 7 bytes)\n"
                                   "Overwrite it?: "));
        if (answer == "n") {
            EXPECT_EQ(read_file(vault_), damaged);
        } else {
            // What was sealed stays sealed: only unseal writes the legacy
            // format over a sealed file.
            EXPECT_THAT(out, HasSubstr("vardeko_db was sealed by another run; it is saved sealed\n"));
            Secret file = read_file(vault_);
            Database database;
            SealKey key;
            EXPECT_EQ(unlock_vault("mp", file, database, key), LoadResult::Loaded);
            EXPECT_EQ(database, (Database{{"a", "1"}, {"b", "2"}}));
        }
    }
}

// The run that still holds the old master password types the new one: both
// runs' entries are kept, under the newer password, which this run takes.
TEST_F(SaveBeside, TypingThePasswordTheFileIsUnderNowKeepsBothSides) {
    given_vault("Summer2023!", six_entries());
    OpenVault a = opened("Summer2023!");
    OpenVault b = opened("Summer2023!");
    b.master_password = "Summer2024!";
    set(b, "bank", "Bank-Pass-B");
    ASSERT_EQ(save(b), "Save successful: true\n");
    set(a, "wifi", "w");
    // A wrong password is asked again; the right one opens it.
    const std::string out = save(a, "p", "Summer2025!\rSummer2024!\r");
    EXPECT_THAT(out, HasSubstr(CHOICES + "Overwrite it?: " + entry("Summer2025!") + "Invalid password...\n" +
                               "The check record " + vault_ +
                               ".check refused this password, which opens the start of the vault; if the record was "
                               "changed, remove it to be asked instead\n" +
                               entry("Summer2024!") + "Took from another save of " + vault_ + ": bank (changed)\n" +
                               "This run now uses the master password that " + vault_ + " is under\n" +
                               "Save successful: true\n"));
    Database both = six_entries();
    both.set("bank", "Bank-Pass-B");
    both.set("wifi", "w");
    EXPECT_EQ(vault_contents("Summer2024!"), both);
    EXPECT_EQ(a.master_password, "Summer2024!");
    EXPECT_EQ(save(a), "Save successful: true\n");
}

// When both runs changed the master password, the later change wins: this
// run's reset, on the system's clock, against the time the other run wrote
// the file.
TEST_F(SaveBeside, TheLaterOfAResetHereAndASaveThereKeepsItsMasterPassword) {
    for (const bool reset_is_later : {true, false}) {
        SCOPED_TRACE(reset_is_later ? "reset after the other save" : "reset before the other save");
        given_vault("Summer2023!", six_entries());
        OpenVault a = opened("Summer2023!");
        OpenVault b = opened("Summer2023!");
        b.master_password = "Summer2024!";
        ASSERT_EQ(save(b), "Save successful: true\n");
        const FileTime written = std::filesystem::last_write_time(vault_);
        FakeSystem resetting("y");
        resetting.type("Autumn2025!\rAutumn2025!\r");
        resetting.time = reset_is_later ? written + std::chrono::hours(1) : written - std::chrono::hours(1);
        Console console = resetting.console();
        ASSERT_EQ(run_reset(console, a), Step::Continue);
        set(a, "wifi", "w");
        const std::string out = save(a, "p", "Summer2024!\r");
        EXPECT_THAT(out, HasSubstr("Save successful: true\n"));
        const std::string kept = reset_is_later ? "Autumn2025!" : "Summer2024!";
        EXPECT_EQ(a.master_password, kept.c_str());
        EXPECT_EQ(out.find("This run now uses the master password") == std::string::npos, reset_is_later);
        Database both = six_entries();
        both.set("wifi", "w");
        EXPECT_EQ(vault_contents(kept), both);
    }
}

TEST_F(SaveBeside, CtrlCAtTheFilesPasswordBacksOutWithNothingWritten) {
    given_vault("old", {{"a", "1"}});
    OpenVault a = opened("old");
    OpenVault b = opened("old");
    b.master_password = "new";
    ASSERT_EQ(save(b), "Save successful: true\n");
    const Secret before = read_file(vault_);
    set(a, "b", "2");
    EXPECT_THAT(save(a, "p", "ne\x03"), EndsWith("Save successful: false\nCould not save " + vault_ +
                                               ": it was changed elsewhere and not overwritten\n"));
    EXPECT_EQ(read_file(vault_), before);
    EXPECT_EQ(a.master_password, "old");
}
