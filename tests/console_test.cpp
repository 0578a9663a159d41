#include "console/console.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "console/save_command.h"
#include "printers.h"
#include "fake_console.h"
#include "sample_vaults.h"
#include "temp_directory.h"
#include "vault/vault_file.h"

using namespace vardeko;

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

const std::string BANNER = "Welcome to vardeko!\nvardeko - a console password keeper\nWritten in 2026\n\n";
const std::string MENU =
    "Main Menu - Commands\n"
    "save   - Outputs (and overrwrites) the database file\n"
    "get    - Copies a database key's value (password) to the clipboard\n"
    "set    - Enters a new key pair into the database\n"
    "print  - Prints all the keys that exist in the database\n"
    "reset  - Resets the master password\n"
    "menu   - Shows this menu\n"
    "exit   - Exits the program (does NOT save)\n";

// What the screen shows for a password typed in one go: the prompt, one
// redraw per key and the line end.
std::string entry(const std::string& password) {
    std::string shown = "Enter password: ";
    for (std::size_t i = 1; i <= password.size(); ++i) {
        shown += "\x1b[2K\rEnter password: " + std::string(i, '*');
    }
    return shown + "\n";
}

std::string verified_entry(const std::string& password) {
    return entry(password) + "For verification, please re-enter the password\n" + entry(password);
}

class Dialogue : public InTempDirectory {
protected:
    int run(FakeConsole& fake) {
        Console console = fake.console();
        OpenVault vault;
        vault.path = vault_;
        return run_console(console, vault);
    }

    // A vault holding `database` under `master`, as an earlier run saved it.
    void given_vault(const std::string& master, const Database& database) {
        ASSERT_TRUE(save_database(vault_, master, database).ok());
    }

    Database vault_contents(const std::string& master) {
        Database database;
        EXPECT_EQ(unlock_database(master, read_file(vault_), database), LoadResult::Loaded);
        return database;
    }
};

}  // namespace

TEST_F(Dialogue, FirstRunCreatesAMasterPasswordSetsAnEntryAndSaves) {
    FakeConsole fake("set bank save exit");
    fake.type("mp\rmp\r" "pw\rpw\r");
    EXPECT_EQ(run(fake), 0);
    EXPECT_EQ(fake.out.str(), BANNER + "There is no database file " + vault_ +
                                  "; a new one will be written there at the first save\n" +
                                  "Create initial master password\n" + verified_entry("mp") +
                                  "Created master password!\n" + MENU + "Enter Command: " +
                                  "(Set) Enter Login Key: " + verified_entry("pw") +
                                  "Password has been set for: bank\n" + "Enter Command: " +
                                  "Save successful: true\n" + "Enter Command: ");
    EXPECT_EQ(vault_contents("mp"), (Database{{"bank", "pw"}}));
}

TEST_F(Dialogue, WrongPasswordsWaitOneSecondLongerEachTime) {
    given_vault("mp", {{"bank", "pw"}});
    FakeConsole fake("print exit");
    fake.type("a\rb\rc\rmp\r");
    EXPECT_EQ(run(fake), 0);
    EXPECT_THAT(fake.sleeps, ElementsAre(1, 2, 3));
    EXPECT_TRUE(fake.slept_unechoed);
    EXPECT_FALSE(fake.keyboard_open);
    const std::string announce = "Database file exists. Prompting for password...\n";
    EXPECT_EQ(fake.out.str(), BANNER + announce + entry("a") + "Invalid password...\n" + announce + entry("b") +
                                  "Invalid password...\n" + announce + entry("c") + "Invalid password...\n" +
                                  announce + entry("mp") + "Created database loaded!\n" + MENU +
                                  "Enter Command: bank\nEnter Command: ");
}

TEST_F(Dialogue, AFileShorterThanAnyVaultIsLeftAloneWithoutAskingForAPassword) {
    for (const Secret contents : {"", "VARDE"}) {
        SCOPED_TRACE(contents.size());
        write_file(vault_, contents);
        FakeConsole fake("save exit");
        fake.type("mp\rmp\r");
        EXPECT_EQ(run(fake), 3);
        EXPECT_EQ(fake.out.str(), BANNER + "The database file " + vault_ + " is too short to be a vault (" +
                                      std::to_string(contents.size()) + " bytes); it was left as it is\n");
        EXPECT_EQ(fake.opens, 0);
        EXPECT_EQ(read_file(vault_), contents);
    }
}

TEST_F(Dialogue, CommandWordsMatchExactly) {
    given_vault("mp", {});
    FakeConsole fake("Exit EXIT exit! Menu menu   \n\t exit");
    fake.type("mp\r");
    EXPECT_EQ(run(fake), 0);
    const std::string out = fake.out.str();
    EXPECT_THAT(out, HasSubstr("Enter Command: Invalid command: Exit\nEnter Command: Invalid command: EXIT\n"
                               "Enter Command: Invalid command: exit!\nEnter Command: Invalid command: Menu\n"
                               "Enter Command: " + MENU + "Enter Command: "));
    EXPECT_TRUE(out.ends_with(MENU + "Enter Command: "));
}

// A long list goes out in pieces of a fixed size cut anywhere, so every
// byte must arrive once and in order, whatever falls on a cut: short keys,
// and keys longer than a piece.
TEST(PrintKeys, WritesLongListsWhole) {
    for (const std::size_t long_key : {std::size_t{0}, std::size_t{64 * 1024}, std::size_t{200 * 1024}}) {
        SCOPED_TRACE(long_key);
        std::vector<std::string> keys;
        for (int i = 0; i < 20'000; ++i) {
            keys.push_back("login-" + std::to_string(100'000 + i));
        }
        if (long_key > 0) {
            keys.push_back("login-11" + std::string(long_key, 'k'));  // in the middle of the list
        }
        Database table;
        for (const std::string& key : keys) {
            table.set(key, "pw");
        }
        std::sort(keys.begin(), keys.end());
        std::string expected;
        for (const std::string& key : keys) {
            expected += key + "\n";
        }
        std::ostringstream out;
        print_keys(out, table);
        EXPECT_EQ(out.str().size(), expected.size());
        EXPECT_TRUE(out.str() == expected);
    }
}

TEST_F(Dialogue, PrintListsKeysInByteOrderAndNeverPasswords) {
    given_vault("mp", {{"b", "pw-b"}, {"ab", "pw-ab"}, {"a", "pw-a"}, {"B", "pw-B"}});
    FakeConsole fake("print exit");
    fake.type("mp\r");
    EXPECT_EQ(run(fake), 0);
    EXPECT_THAT(fake.out.str(), HasSubstr("Enter Command: B\na\nab\nb\nEnter Command: "));
    EXPECT_THAT(fake.out.str(), Not(HasSubstr("pw-")));
}

TEST_F(Dialogue, SetOnAnExistingKeyReplacesOnlyAfterYes) {
    struct Case {
        std::string answer;
        Secret stored;
    };
    const Case cases[] = {{"n", "old"}, {"no", "old"}, {"Y", "old"}, {"Yes", "old"}, {"y", "new"}, {"yes", "new"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        given_vault("mp", {{"bank", "old"}});
        FakeConsole fake("set bank " + c.answer + " save exit");
        fake.type("mp\r");
        if (c.stored == "new") {
            fake.type("new\rnew\r");
        }
        EXPECT_EQ(run(fake), 0);
        const std::string out = fake.out.str();
        const std::string question = "(Set) Enter Login Key: Key <bank> already exists, do you want to reset?: ";
        if (c.stored == "new") {
            EXPECT_THAT(out, HasSubstr(question + verified_entry("new") + "Password has been set for: bank\n"));
        } else {
            EXPECT_THAT(out, HasSubstr(question + "Enter Command: Save successful: true\n"));
        }
        EXPECT_EQ(vault_contents("mp"), (Database{{"bank", c.stored}}));
    }
}

TEST_F(Dialogue, ResetChangesTheMasterPasswordOnlyAfterYesAndOnlyOnDiskAfterSave) {
    given_vault("old", {{"bank", "pw"}});
    {
        FakeConsole fake("reset no reset y exit");
        fake.type("old\r" "new\rnew\r");
        EXPECT_EQ(run(fake), 0);
        EXPECT_THAT(fake.out.str(), HasSubstr("Are you sure you want to reset?: Enter Command: "
                                              "Are you sure you want to reset?: " +
                                              verified_entry("new") + "Master password has been reset!\n"));
        EXPECT_EQ(vault_contents("old"), (Database{{"bank", "pw"}}));  // exit does not save
    }
    FakeConsole fake("reset yes save exit");
    fake.type("old\r" "new\rnew\r");
    EXPECT_EQ(run(fake), 0);
    EXPECT_EQ(vault_contents("new"), (Database{{"bank", "pw"}}));
}

TEST_F(Dialogue, WordsTypedAheadAreTakenByTheNextPrompts) {
    FakeConsole fake("set bank extra exit");
    fake.type("mp\rmp\r" "pw\rpw\r");
    EXPECT_EQ(run(fake), 0);
    EXPECT_THAT(fake.out.str(), HasSubstr("Password has been set for: bank\nEnter Command: Invalid command: extra\n"));
}

TEST_F(Dialogue, EndOfInputEndsTheRunWithoutSaving) {
    for (const std::string& words : {std::string(""), std::string("set"), std::string("reset"), std::string("get"), std::string("print")}) {
        SCOPED_TRACE(words);
        std::filesystem::remove(vault_);
        FakeConsole fake(words);
        fake.type("mp\rmp\r");
        EXPECT_EQ(run(fake), 0);
        EXPECT_TRUE(fake.out.str().ends_with(": \n"));
        EXPECT_FALSE(std::filesystem::exists(vault_));
    }
}

TEST_F(Dialogue, EmptyMasterPasswordIsRefusedAtCreationAndResetBeforeVerification) {
    FakeConsole fake("reset y save exit");
    fake.type("\r" "mp\rmp\r" "\r" "new\rnew\r");
    EXPECT_EQ(run(fake), 0);
    const std::string refusal = "The master password cannot be empty, enter another\n";
    EXPECT_THAT(fake.out.str(), HasSubstr("Create initial master password\n" + entry("") + refusal +
                                          verified_entry("mp") + "Created master password!\n"));
    EXPECT_THAT(fake.out.str(), HasSubstr("reset?: " + entry("") + refusal + verified_entry("new") +
                                          "Master password has been reset!\n"));
    EXPECT_EQ(vault_contents("new"), Database{});
}

TEST_F(Dialogue, SeparatorsAreRefusedInKeysAndStoredPasswords) {
    FakeConsole fake("set a:b set a,b set bank save exit");
    fake.type("m:,p\rm:,p\r" "p:w\r" "p,w\r" "pw\rpw\r");
    EXPECT_EQ(run(fake), 0);
    const std::string out = fake.out.str();
    EXPECT_THAT(out, HasSubstr("(Set) Enter Login Key: A login key cannot contain ':' or ','\n"
                               "Enter Command: (Set) Enter Login Key: A login key cannot contain ':' or ','\n"));
    const std::string refusal = "A password cannot contain ':' or ',', enter another\n";
    EXPECT_THAT(out, HasSubstr("(Set) Enter Login Key: " + entry("p:w") + refusal + entry("p,w") + refusal +
                               verified_entry("pw") + "Password has been set for: bank\n"));
    EXPECT_EQ(vault_contents("m:,p"), (Database{{"bank", "pw"}}));
}

TEST_F(Dialogue, SaveThatFailsSaysWhyAndTheRunGoesOn) {
    FakeConsole fake("save menu exit");
    fake.type("mp\rmp\r");
    Console console = fake.console();
    OpenVault vault;
    vault.path = at("no-such-folder/vardeko_db");
    EXPECT_EQ(run_console(console, vault), 0);
    const std::string out = fake.out.str();
    const std::string failed = "Enter Command: Save successful: false\nCould not save " + vault.path + ": ";
    const std::size_t at = out.find(failed);
    ASSERT_NE(at, std::string::npos) << out;
    const std::size_t reason_end = out.find('\n', at + failed.size());
    // The system's words, whatever the system.
    EXPECT_GT(reason_end, at + failed.size() + 5);
    EXPECT_EQ(out.substr(reason_end + 1), "Enter Command: " + MENU + "Enter Command: ");
}

TEST_F(Dialogue, WithoutATerminalTheRunEndsWithAClearLine) {
    FakeConsole first_run("exit");
    first_run.has_terminal = false;
    EXPECT_EQ(run(first_run), 2);
    EXPECT_TRUE(first_run.out.str().ends_with(
        "Create initial master password\nvardeko needs a terminal to read passwords; nothing was saved\n"));

    given_vault("mp", {});
    FakeConsole unlocking("exit");
    unlocking.has_terminal = false;
    EXPECT_EQ(run(unlocking), 2);
    EXPECT_THAT(unlocking.out.str(), HasSubstr("vardeko needs a terminal to read passwords"));
    EXPECT_THAT(unlocking.sleeps, IsEmpty());

    FakeConsole setting("set bank save exit");
    setting.type("mp\r");
    EXPECT_EQ(run(setting), 2);
    EXPECT_EQ(vault_contents("mp"), Database{});
}

TEST_F(Dialogue, AVaultThatCannotBeReadIsLeftAlone) {
    std::filesystem::create_directory(vault_);
    FakeConsole fake("save exit");
    fake.type("mp\rmp\r");
    EXPECT_EQ(run(fake), 3);
    EXPECT_TRUE(fake.out.str().ends_with("Cannot read the database file " + vault_ + "; it was left as it is\n"));
    EXPECT_TRUE(std::filesystem::is_directory(vault_));
}

namespace {

const std::string DOUBT_END =
    " but the entries behind it do not read as a vault: the password may be mistyped (one that begins like the "
    "master password does this), and saving would replace the vault with what it decrypts to\nOpen it anyway?: ";

}  // namespace

TEST_F(Dialogue, APasswordThatOnlyBeginsLikeTheMasterPasswordIsQuestioned) {
    struct Case {
        std::string answer;
        bool opens_garbled;
    };
    for (const Case& c : {Case{"n", false}, Case{"Y", false}, Case{"y", true}, Case{"yes", true}}) {
        SCOPED_TRACE(c.answer);
        given_vault("NewMaster99", seventeen_entries());
        FakeConsole fake(c.answer + " save exit");
        fake.type("NewMasterXX\r");
        if (!c.opens_garbled) {
            fake.type("NewMaster99\r");
        }
        EXPECT_EQ(run(fake), 0);
        const std::string announce = "Database file exists. Prompting for password...\n";
        const std::string DOUBT = "The password matches the start of " + vault_ + DOUBT_END;
        if (c.opens_garbled) {
            EXPECT_THAT(fake.out.str(), HasSubstr(entry("NewMasterXX") + DOUBT + "Created database loaded!\n"));
            EXPECT_THAT(fake.sleeps, IsEmpty());
        } else {
            EXPECT_THAT(fake.out.str(), HasSubstr(entry("NewMasterXX") + DOUBT + "Invalid password...\n" + announce +
                                                  entry("NewMaster99") + "Created database loaded!\n"));
            EXPECT_THAT(fake.sleeps, ElementsAre(1));
            EXPECT_EQ(vault_contents("NewMaster99"), seventeen_entries());
        }
        EXPECT_FALSE(fake.keyboard_open);
    }
}

TEST_F(Dialogue, TheRightPasswordOpensWithoutAQuestion) {
    given_vault("NewMaster99", seventeen_entries());
    FakeConsole fake("exit");
    fake.type("NewMaster99\r");
    EXPECT_EQ(run(fake), 0);
    EXPECT_EQ(fake.out.str(), BANNER + "Database file exists. Prompting for password...\n" + entry("NewMaster99") +
                                  "Created database loaded!\n" + MENU + "Enter Command: ");
}

TEST_F(Dialogue, CtrlCAtStartUpEndsTheRunWithNothingWritten) {
    struct Case {
        bool vault_exists;
        std::string keys;
    };
    for (const Case& c : {Case{false, "ab\x03"}, Case{false, "mp\rm\x03"}, Case{true, "x\rm\x03"}}) {
        SCOPED_TRACE(c.keys);
        std::filesystem::remove(vault_);
        if (c.vault_exists) {
            given_vault("mp", {{"bank", "pw"}});
        }
        const Secret before = read_file(vault_);
        FakeConsole fake("save exit");
        fake.type(c.keys);
        EXPECT_EQ(run(fake), 130);
        EXPECT_TRUE(fake.out.str().ends_with("\n"));
        EXPECT_EQ(std::filesystem::exists(vault_), c.vault_exists);
        EXPECT_EQ(read_file(vault_), before);
        EXPECT_FALSE(fake.keyboard_open);
    }
}

TEST_F(Dialogue, CtrlCInSetOrResetEndsTheCommandWithNothingChanged) {
    given_vault("mp", {{"bank", "old"}});
    FakeConsole fake("set mail set bank y reset y print save exit");
    fake.type("mp\r" "ne\x03" "new\rne\x03" "\x03");
    EXPECT_EQ(run(fake), 0);
    const std::string out = fake.out.str();
    EXPECT_THAT(out, HasSubstr("(Set) Enter Login Key: " + entry("ne") + "Enter Command: "));
    EXPECT_THAT(out, Not(HasSubstr("Password has been set")));
    EXPECT_THAT(out, Not(HasSubstr("Master password has been reset!")));
    EXPECT_THAT(out, HasSubstr("Enter Command: bank\nEnter Command: Save successful: true\n"));
    EXPECT_EQ(vault_contents("mp"), (Database{{"bank", "old"}}));
}

TEST_F(Dialogue, AVaultBehindADanglingLinkIsNotTakenForNoVault) {
    if (!make_link(directory_ / "unmounted" / "vault", vault_)) {
        GTEST_SKIP() << "this system makes no links";
    }
    FakeConsole fake("save exit");
    fake.type("mp\rmp\r");
    EXPECT_EQ(run(fake), 3);
    EXPECT_EQ(fake.out.str(), BANNER + "The database file " + vault_ + " is a link, but it points to " +
                                  (directory_ / "unmounted" / "vault").string() +
                                  ", which does not exist; nothing was written\n");
    EXPECT_FALSE(std::filesystem::exists(directory_ / "unmounted"));
    EXPECT_TRUE(std::filesystem::is_symlink(vault_));
}

// --- Saving while another run saves the same file ---------------------------

namespace {

const std::string CHOICES =
    "Answer p to type the master password it is under now and keep the entries of both runs, y to overwrite it with "
    "what this run holds, anything else to leave it\n";

class SaveBeside : public Dialogue {
protected:
    // This run, as it stands after unlocking the file under `master`.
    OpenVault opened(const std::string& master) {
        OpenVault vault;
        vault.path = vault_;
        VaultFile file = load_database(vault_);
        EXPECT_EQ(unlock_database(master, file.contents, vault.database), LoadResult::Loaded);
        vault.master_password = master;
        vault.known = file.stamp;
        vault.known_under = master;
        vault.known_identity = file.identity;
        return vault;
    }

    static void set(OpenVault& vault, const std::string& key, const std::string& password) {
        note_change(vault.changes, vault.database, key);
        vault.database.set(key, password);
    }

    std::string save(OpenVault& vault, const std::string& answers = "", const std::string& keys = "") {
        FakeConsole fake(answers);
        fake.type(keys);
        Console console = fake.console();
        EXPECT_EQ(save_vault(console, vault), Step::Continue);
        return fake.out.str();
    }
};

}  // namespace

TEST_F(SaveBeside, BothRunsKeepTheirEntries) {
    given_vault("mp", {{"old", "1"}, {"shared", "s"}});
    OpenVault a = opened("mp");
    OpenVault b = opened("mp");
    set(a, "alpha", "a");
    set(a, "shared", "from-a");
    set(b, "beta", "b");
    EXPECT_EQ(save(a), "Save successful: true\n");
    EXPECT_EQ(save(b), "Kept 2 entries from another save of " + vault_ + "\nSave successful: true\n");
    const Database both = {{"alpha", "a"}, {"beta", "b"}, {"old", "1"}, {"shared", "from-a"}};
    EXPECT_EQ(vault_contents("mp"), both);
    EXPECT_EQ(b.database, both);
    // A's next save takes in B's entry the same way, and B's keys stay B's.
    set(a, "alpha", "a2");
    EXPECT_EQ(save(a), "Kept 1 entry from another save of " + vault_ + "\nSave successful: true\n");
    EXPECT_EQ(vault_contents("mp"), (Database{{"alpha", "a2"}, {"beta", "b"}, {"old", "1"}, {"shared", "from-a"}}));
}

TEST_F(SaveBeside, AFileUnderAnotherMasterPasswordIsOverwrittenOnlyAfterYes) {
    given_vault("mp", {{"old", "1"}});
    OpenVault a = opened("mp");
    OpenVault b = opened("mp");
    a.master_password = "changed";
    ASSERT_EQ(save(a), "Save successful: true\n");
    set(b, "beta", "b");
    const std::string question = vault_ + " was saved by another run under a master password this one does not know\n" +
                                 CHOICES + "Overwrite it?: ";
    for (const std::string answer : {"n", "Yes"}) {
        EXPECT_EQ(save(b, answer), question + "Save successful: false\n"
                                             "Could not save " + vault_ + ": it was changed elsewhere and not overwritten\n");
        EXPECT_EQ(vault_contents("changed"), (Database{{"old", "1"}}));
    }
    EXPECT_EQ(save(b, "y"), question + "Save successful: true\n");
    EXPECT_EQ(vault_contents("mp"), (Database{{"beta", "b"}, {"old", "1"}}));
    // Known now: the next save asks nothing.
    EXPECT_EQ(save(b), "Save successful: true\n");
}

TEST_F(SaveBeside, AResetRunStillMergesWhatWasSavedUnderTheOldPassword) {
    given_vault("old", {{"a", "1"}});
    OpenVault resetting = opened("old");
    OpenVault other = opened("old");
    resetting.master_password = "new";
    set(other, "b", "2");
    ASSERT_EQ(save(other), "Save successful: true\n");
    EXPECT_EQ(save(resetting), "Kept 1 entry from another save of " + vault_ + "\nSave successful: true\n");
    EXPECT_EQ(vault_contents("new"), (Database{{"a", "1"}, {"b", "2"}}));
}

TEST_F(SaveBeside, AVaultCreatedMeanwhileByAnotherRunIsMergedUnderTheSameMasterPassword) {
    OpenVault first;
    first.path = vault_;
    first.master_password = "mp";
    set(first, "mine", "1");
    given_vault("mp", {{"theirs", "2"}});
    EXPECT_EQ(save(first), "Kept 1 entry from another save of " + vault_ + "\nSave successful: true\n");
    EXPECT_EQ(vault_contents("mp"), (Database{{"mine", "1"}, {"theirs", "2"}}));
}

// A run's changes count against other runs only until it saves them: after
// that the file holds them, and a later save of the same key by another run
// stands.
TEST_F(SaveBeside, ARunThatSavedNoLongerOverridesLaterSaves) {
    given_vault("mp", {{"old", "1"}});
    OpenVault a = opened("mp");
    set(a, "bank", "bank-v1");
    ASSERT_EQ(save(a), "Save successful: true\n");
    OpenVault b = opened("mp");
    set(b, "bank", "bank-v2");
    ASSERT_EQ(save(b), "Save successful: true\n");
    set(a, "shop", "s");
    EXPECT_EQ(save(a), "Kept 1 entry from another save of " + vault_ + "\nSave successful: true\n");
    EXPECT_EQ(vault_contents("mp"), (Database{{"bank", "bank-v2"}, {"old", "1"}, {"shop", "s"}}));

    // Three runs, each opened after the one before saved.
    OpenVault c = opened("mp");
    set(c, "bank", "bank-v3");
    ASSERT_EQ(save(c), "Save successful: true\n");
    set(a, "mail", "m");
    ASSERT_EQ(save(a), "Kept 1 entry from another save of " + vault_ + "\nSave successful: true\n");
    set(b, "wifi", "w");
    ASSERT_EQ(save(b), "Kept 3 entries from another save of " + vault_ + "\nSave successful: true\n");
    EXPECT_EQ(vault_contents("mp"),
              (Database{{"bank", "bank-v3"}, {"mail", "m"}, {"old", "1"}, {"shop", "s"}, {"wifi", "w"}}));
}

TEST_F(SaveBeside, AKeyBothRunsChangedKeepsThisRunsPasswordAndSaysSo) {
    given_vault("mp", {{"bank", "old"}});
    OpenVault a = opened("mp");
    OpenVault b = opened("mp");
    set(a, "bank", "from-a");
    set(b, "bank", "from-b");
    ASSERT_EQ(save(a), "Save successful: true\n");
    EXPECT_EQ(save(b), "Key <bank> was changed by another save of " + vault_ +
                           " too; this run's password is kept\nSave successful: true\n");
    EXPECT_EQ(vault_contents("mp"), (Database{{"bank", "from-b"}}));
}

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
        const std::string out = save(a, "n");
        EXPECT_THAT(out, HasSubstr(vault_ + " was changed elsewhere and its entries do not read as a vault under this "
                                            "run's master password"));
        EXPECT_THAT(out, HasSubstr(CHOICES + "Overwrite it?: Save successful: false\n"));
        EXPECT_THAT(out, Not(HasSubstr("Kept")));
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
        EXPECT_THAT(out, Not(HasSubstr("Kept")));
        EXPECT_EQ(read_file(vault_), damaged);
        EXPECT_EQ(run.database, (Database{{"a", "1"}, {"b", "2"}, {"c", "3"}}));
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
                               entry("Summer2024!") + "Kept 1 entry from another save of " + vault_ + "\n" +
                               "This run now uses the master password that " + vault_ + " is under\n" +
                               "Save successful: true\n"));
    Database both = six_entries();
    both.set("bank", "Bank-Pass-B");
    both.set("wifi", "w");
    EXPECT_EQ(vault_contents("Summer2024!"), both);
    EXPECT_EQ(a.master_password, "Summer2024!");
    EXPECT_EQ(save(a), "Save successful: true\n");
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

TEST_F(Dialogue, TheFirstSaveAfterOpeningAnywayAsksBeforeReplacingTheVault) {
    Database ten;
    for (int i = 0; i < 10; ++i) {
        ten.set("login" + std::to_string(i), "password-" + std::to_string(i));
    }
    given_vault("Correct-Horse-42", ten);
    const Secret before = read_file(vault_);
    FakeConsole fake("y save no save yes save exit");
    fake.type("Correct-Horse-43\r");
    EXPECT_EQ(run(fake), 0);
    const std::string question = vault_ + " was opened although its entries did not read as a vault\n"
                                          "Replace it with what this run holds?: ";
    EXPECT_THAT(fake.out.str(),
                HasSubstr("Enter Command: " + question + "Save successful: false\nCould not save " + vault_ +
                          ": its entries did not read as a vault when this run opened it, and it was left as it is\n"
                          "Enter Command: " + question + "Save successful: true\n"
                          "Enter Command: Save successful: true\n"));
    EXPECT_NE(read_file(vault_), before);
}

TEST_F(SaveBeside, AFileThisRunNeverReadLendsItNoPermissions) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows gives a new file the folder's permissions";
#endif
    given_vault("mp", {{"a", "1"}});
    OpenVault run = opened("mp");
    // Another user's file renamed over the vault: world-readable, not a vault.
    write_file(at("planted"), "not a vault at all");
    std::filesystem::permissions(at("planted"), std::filesystem::perms(0666));
    std::filesystem::rename(at("planted"), vault_);
    set(run, "b", "2");
    EXPECT_THAT(save(run, "y"), EndsWith("Save successful: true\n"));
    EXPECT_EQ(std::filesystem::status(vault_).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(vault_contents("mp"), (Database{{"a", "1"}, {"b", "2"}}));
}

// --- Ctrl+C and Ctrl+D after the start-up -------------------------------------
// The fake console's words stand for the terminal's: "\x03" is Ctrl+C at a
// word prompt, "\x04" Ctrl+D on an empty line, and the end of the words the
// end of input.

namespace {

const std::string UNSAVED = "There are unsaved changes: save keeps them, exit leaves without them\n";

}  // namespace

TEST_F(Dialogue, CtrlCOrCtrlDAtAQuestionInsideACommandEndsOnlyTheCommand) {
    for (const std::string key : {"\x03", "\x04"}) {
        for (const std::string command : {"set", "set bank", "reset", "get"}) {
            SCOPED_TRACE(command + (key == "\x03" ? " Ctrl+C" : " Ctrl+D"));
            given_vault("mp", {{"bank", "old"}});
            FakeConsole fake("set mail " + command + " " + key + " print save exit");
            fake.type("mp\r" "pw\rpw\r");
            EXPECT_EQ(run(fake), 0);
            EXPECT_THAT(fake.out.str(), HasSubstr(": Enter Command: bank\nmail\nEnter Command: Save successful: true\n"));
            EXPECT_EQ(vault_contents("mp"), (Database{{"bank", "old"}, {"mail", "pw"}}));
        }
    }
}

TEST_F(Dialogue, LeavingWithUnsavedChangesTakesASecondCtrlCOrCtrlD) {
    struct Case {
        std::string words;
        int status;
        std::string out_end;
    };
    const Case cases[] = {
        {"\x03 \x03", 130, "Enter Command: " + UNSAVED + "Enter Command: "},
        {"\x04 \x04", 0, "Enter Command: " + UNSAVED + "Enter Command: "},
        {"\x03 \x04", 0, "Enter Command: " + UNSAVED + "Enter Command: "},
        // Not in a row: the line comes again.
        {"\x03 menu \x03 exit", 0, UNSAVED + "Enter Command: " + MENU + "Enter Command: " + UNSAVED + "Enter Command: "},
        // A save in between: nothing is unsaved any more.
        {"\x03 save \x03", 130, UNSAVED + "Enter Command: Save successful: true\nEnter Command: "},
        // The end of input is final: the line, then the end.
        {"", 0, "Enter Command: \n" + UNSAVED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        std::filesystem::remove(vault_);
        FakeConsole fake("set bank " + c.words);
        fake.type("mp\rmp\r" "pw\rpw\r");
        EXPECT_EQ(run(fake), c.status);
        EXPECT_THAT(fake.out.str(), EndsWith(c.out_end));
    }
    // A reset counts as a change; with nothing changed, one is enough.
    for (const auto& [words, status] : {std::pair{"reset y \x03 \x03", 130}, {"\x03", 130}, {"\x04", 0}}) {
        SCOPED_TRACE(words);
        given_vault("mp", {});
        FakeConsole fake(words);
        fake.type("mp\r" "new\rnew\r");
        EXPECT_EQ(run(fake), status);
        EXPECT_EQ(fake.out.str().find(UNSAVED) != std::string::npos, std::string(words).starts_with("reset"));
    }
}

// --- Faults of the system, through the seam -----------------------------------

// A save the system refuses (a full disk, a read-only file system, a lock
// that another vardeko holds, a file that can no longer be read) says why
// in the system's words, leaves the file as it was and the run going with
// its entries.
TEST_F(Dialogue, ASaveTheSystemRefusesSaysWhyAndTheRunGoesOn) {
    using Code = Result::Code;
    struct Case {
        std::string why;
        std::function<void(FakeConsole&)> fault;
        std::string reason;
    };
    const Case cases[] = {
        {"the disk fills",
         [this](FakeConsole& fake) {
             fake.replace_fails = Result::failure(Code::Failed, vault_, "No space left on device");
         },
         "No space left on device"},
        {"a read-only file system",
         [this](FakeConsole& fake) {
             fake.replace_fails = Result::failure(Code::Failed, vault_, "Read-only file system");
         },
         "Read-only file system"},
        {"the lock is busy",
         [this](FakeConsole& fake) {
             fake.lock_fails = Result::failure(Code::Busy, vault_ + ".lock", "another vardeko is saving it");
         },
         "another vardeko is saving it"},
        {"the file cannot be read again",
         [this](FakeConsole& fake) {
             fake.read_fails = Result::failure(Code::Failed, vault_, "Input/output error");
         },
         "Input/output error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        given_vault("mp", {{"a", "1"}});
        const Secret before = read_file(vault_);
        FakeConsole fake("set b save print exit");
        fake.type("mp\r" "pw\rpw\r");
        // Only a save takes the lock: the system breaks from there on.
        fake.on_lock = [&fake, &c] { c.fault(fake); };
        Console console = fake.console();
        OpenVault vault;
        vault.path = vault_;
        EXPECT_EQ(run_console(console, vault), 0);
        EXPECT_THAT(fake.out.str(), HasSubstr("Enter Command: Save successful: false\nCould not save " + vault_ + ": " +
                                              c.reason + "\nEnter Command: a\nb\nEnter Command: "));
        EXPECT_EQ(read_file(vault_), before);
        EXPECT_EQ(vault.database, (Database{{"a", "1"}, {"b", "pw"}}));
    }
}

// The dialogue's own bookkeeping: a key set through `set` counts as this
// run's change when another run saved the same key meanwhile.
TEST_F(Dialogue, AKeySetInThisRunKeepsItsPasswordOverAnotherRunsSave) {
    given_vault("mp", {{"bank", "old"}, {"mail", "m"}});
    FakeConsole fake("set bank y save exit");
    fake.type("mp\r" "mine\rmine\r");
    // The other run saves just before this one takes the lock.
    fake.on_lock = [this] { given_vault("mp", {{"bank", "theirs"}, {"mail", "m2"}}); };
    EXPECT_EQ(run(fake), 0);
    EXPECT_THAT(fake.out.str(), HasSubstr("Kept 1 entry from another save of " + vault_ + "\nKey <bank> was changed by "
                                          "another save of " + vault_ + " too; this run's password is kept\n"
                                          "Save successful: true\n"));
    EXPECT_EQ(vault_contents("mp"), (Database{{"bank", "mine"}, {"mail", "m2"}}));
}
