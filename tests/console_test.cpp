#include "console/console.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "fake_console.h"
#include "temp_directory.h"
#include "vault/database.h"

using ::testing::ElementsAre;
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
        return run_console(console);
    }

    // A vault holding `database` under `master`, as an earlier run saved it.
    static void given_vault(const std::string& master, const Database& database) {
        ASSERT_TRUE(save_database(master, database));
    }

    static Database vault_contents(const std::string& master) {
        Database database;
        EXPECT_TRUE(unlock_database(master, read_file(DATABASE_FILE_NAME), database));
        return database;
    }
};

}  // namespace

TEST_F(Dialogue, FirstRunCreatesAMasterPasswordSetsAnEntryAndSaves) {
    FakeConsole fake("set bank save exit");
    fake.type("mp\rmp\r" "pw\rpw\r");
    EXPECT_EQ(run(fake), 0);
    EXPECT_EQ(fake.out.str(), BANNER + "Create initial master password\n" + verified_entry("mp") +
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
    EXPECT_EQ(fake.keyboard_users, 0);
    const std::string announce = "Database file exists. Prompting for password...\n";
    EXPECT_EQ(fake.out.str(), BANNER + announce + entry("a") + "Invalid password...\n" + announce + entry("b") +
                                  "Invalid password...\n" + announce + entry("c") + "Invalid password...\n" +
                                  announce + entry("mp") + "Created database loaded!\n" + MENU +
                                  "Enter Command: bank\nEnter Command: ");
}

TEST_F(Dialogue, EmptyFileNeverUnlocks) {
    write_file(DATABASE_FILE_NAME, "");
    FakeConsole fake("exit");
    fake.type("\rx\rmp\r");
    EXPECT_NE(run(fake), 0);  // the keys run out, as if the terminal closed
    EXPECT_THAT(fake.sleeps, ElementsAre(1, 2, 3));
    EXPECT_EQ(read_file(DATABASE_FILE_NAME), "");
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
        std::filesystem::remove(DATABASE_FILE_NAME);
        FakeConsole fake(words);
        fake.type("mp\rmp\r");
        EXPECT_EQ(run(fake), 0);
        EXPECT_TRUE(fake.out.str().ends_with(": \n"));
        EXPECT_FALSE(std::filesystem::exists(DATABASE_FILE_NAME));
    }
}

TEST_F(Dialogue, EmptyMasterPasswordIsRefusedAtCreationAndReset) {
    FakeConsole fake("reset y save exit");
    fake.type("\r\r" "mp\rmp\r" "\r\r" "new\rnew\r");
    EXPECT_EQ(run(fake), 0);
    const std::string refusal = "The master password cannot be empty, enter another\n";
    EXPECT_THAT(fake.out.str(), HasSubstr("Create initial master password\n" + verified_entry("") + refusal +
                                          verified_entry("mp") + "Created master password!\n"));
    EXPECT_THAT(fake.out.str(), HasSubstr(verified_entry("") + refusal + verified_entry("new") +
                                          "Master password has been reset!\n"));
    EXPECT_EQ(vault_contents("new"), Database{});
}

TEST_F(Dialogue, SeparatorsAreRefusedInKeysAndStoredPasswords) {
    FakeConsole fake("set a:b set a,b set bank save exit");
    fake.type("m:,p\rm:,p\r" "p:w\rp:w\r" "p,w\rp,w\r" "pw\rpw\r");
    EXPECT_EQ(run(fake), 0);
    const std::string out = fake.out.str();
    EXPECT_THAT(out, HasSubstr("(Set) Enter Login Key: A login key cannot contain ':' or ','\n"
                               "Enter Command: (Set) Enter Login Key: A login key cannot contain ':' or ','\n"));
    const std::string refusal = "A password cannot contain ':' or ',', enter another\n";
    EXPECT_THAT(out, HasSubstr(verified_entry("p:w") + refusal + verified_entry("p,w") + refusal +
                               verified_entry("pw") + "Password has been set for: bank\n"));
    EXPECT_EQ(vault_contents("m:,p"), (Database{{"bank", "pw"}}));
}

TEST_F(Dialogue, SaveThatFailsIsReportedAndTheRunGoesOn) {
    FakeConsole fake("save menu exit");
    fake.type("mp\rmp\r");
    Console console = fake.console();
    const auto type_key = console.read_key;
    // Once start-up has found no vault, a directory takes its place, and no
    // file can replace a directory.
    console.read_key = [&] {
        std::filesystem::create_directories(DATABASE_FILE_NAME);
        return type_key();
    };
    EXPECT_EQ(run_console(console), 0);
    EXPECT_THAT(fake.out.str(), HasSubstr("Enter Command: Save successful: false\nEnter Command: " + MENU));
}

TEST_F(Dialogue, WithoutATerminalTheRunEndsWithAClearLine) {
    FakeConsole first_run("exit");
    first_run.has_terminal = false;
    EXPECT_NE(run(first_run), 0);
    EXPECT_TRUE(first_run.out.str().ends_with(
        "Create initial master password\nvardeko needs a terminal to read passwords; nothing was saved\n"));

    given_vault("mp", {});
    FakeConsole unlocking("exit");
    unlocking.has_terminal = false;
    EXPECT_NE(run(unlocking), 0);
    EXPECT_THAT(unlocking.out.str(), HasSubstr("vardeko needs a terminal to read passwords"));
    EXPECT_THAT(unlocking.sleeps, IsEmpty());

    FakeConsole setting("set bank save exit");
    setting.type("mp\r");
    EXPECT_NE(run(setting), 0);
    EXPECT_EQ(vault_contents("mp"), Database{});
}

TEST_F(Dialogue, AVaultThatCannotBeReadIsLeftAlone) {
    std::filesystem::create_directory(DATABASE_FILE_NAME);
    FakeConsole fake("save exit");
    fake.type("mp\rmp\r");
    EXPECT_NE(run(fake), 0);
    EXPECT_TRUE(fake.out.str().ends_with("Cannot read the database file vardeko_db; it was left as it is\n"));
    EXPECT_TRUE(std::filesystem::is_directory(DATABASE_FILE_NAME));
}
