// The dialogue from start-up to exit, on a scripted console.

#include <algorithm>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "console/commands/commands.h"
#include "dialogue.h"
#include "sample_vaults.h"

using namespace vardeko;
using namespace dialogue;

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// These tests run the dialogue against a FakeSystem and check its exit status, its output and the
// vault file left on disk. Input comes in two streams: the constructor's string holds the words
// for commands and their questions, and type() queues the keys for the password prompts. The two
// must be laid out to match the order in which the dialogue asks, since a prompt takes whatever is
// next in its own stream. The PrintKeys test stands apart and calls print_keys directly on a
// table.
TEST_F(Dialogue, FirstRunCreatesAMasterPasswordSetsAnEntryAndSaves) {
    FakeSystem fake("set bank save exit");
    fake.type("mp\rmp\r" "pw\rpw\r");
    EXPECT_EQ(run(fake), 0);
    EXPECT_EQ(fake.out.str(), BANNER + "There is no database file " + vault_ +
                                  "; a new one will be written there at the first save\n" +
                                  "Create initial master password\n" + verified_entry("mp") +
                                  "Created master password!\n" + SHORT_MASTER + MENU + "Enter Command: " +
                                  "(Set) Enter Login Key: " + verified_entry("pw") +
                                  "Password has been set for: bank\n" + "Enter Command: " +
                                  "Save successful: true\n" + "Enter Command: ");
    EXPECT_EQ(vault_contents("mp"), (Database{{"bank", "pw"}}));
}

// Ctrl+C pressed while vardeko waits after a wrong password is kept for
// the prompt after the wait, which it ends, as it would have at once.
TEST_F(Dialogue, CtrlCDuringTheWaitEndsTheRunAfterIt) {
    // Presses Ctrl+C in the middle of the wait. By then the wrong password has been read from the
    // queue, so the next prompt finds the cancel key.
    struct CtrlCWhileWaiting : FakeSystem {
        using FakeSystem::FakeSystem;
        void sleep_seconds(int seconds) override {
            FakeSystem::sleep_seconds(seconds);
            keys.push_back(KEY_CANCEL);
            pasted = true;
        }
    };
    given_vault("mp", {{"bank", "pw"}});
    CtrlCWhileWaiting fake("print exit");
    fake.type("a\r");
    // 130 is what a shell reports for a program ended by Ctrl+C: 128 plus 2, the number of SIGINT.
    EXPECT_EQ(run(fake), 130);
    // A single wait shows that the cancel was not counted as a second wrong password, which would
    // have added a wait of 2.
    EXPECT_THAT(fake.sleeps, ElementsAre(1));
    EXPECT_THAT(fake.out.str(), Not(HasSubstr("Created database loaded!")));
    EXPECT_FALSE(fake.keyboard_open);
}

TEST_F(Dialogue, WrongPasswordsWaitOneSecondLongerEachTime) {
    given_vault("mp", {{"bank", "pw"}});
    FakeSystem fake("print exit");
    // Three wrong passwords and then the right one, so the waits are 1, 2 and 3 seconds and the
    // right one adds none.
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
    // The empty file matters as much as the short one: it exists, so it must be refused and not
    // treated as a first run.
    for (const Secret contents : {"", "VARDE"}) {
        SCOPED_TRACE(contents.size());
        write_file(vault_, contents);
        FakeSystem fake("save exit");
        // These keys would create a master password if the file were taken for no vault, and the
        // save would then overwrite it. They are there so that such a mistake shows in the file
        // and not as a lack of input.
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
    // Words are split at any run of blanks, tabs and newlines, so the last exit is found after
    // "\n\t". "exit!" stays one word and is refused, while menu in lower case prints the menu.
    FakeSystem fake("Exit EXIT exit! Menu menu   \n\t exit");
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
    // Zero adds no long key. The other two add one key of 8 + 65,536 or 8 + 204,800 bytes.
    for (const std::size_t long_key : {std::size_t{0}, std::size_t{64 * 1024}, std::size_t{200 * 1024}}) {
        SCOPED_TRACE(long_key);
        std::vector<std::string> keys;
        // Each key is 12 bytes and a newline, so the short keys alone make 20,000 × 13 = 260,000
        // bytes of output.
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
        // The expected text is built from a sorted list of its own and not from the table, so a
        // fault in the table's order cannot hide in both.
        std::sort(keys.begin(), keys.end());
        std::string expected;
        for (const std::string& key : keys) {
            expected += key + "\n";
        }
        std::ostringstream out;
        print_keys(out, table);
        // The sizes are compared first because a lost or repeated piece then shows as two short
        // numbers.
        EXPECT_EQ(out.str().size(), expected.size());
        // EXPECT_EQ would print both texts on a failure, hundreds of kilobytes each.
        EXPECT_TRUE(out.str() == expected);
    }
}

TEST_F(Dialogue, PrintListsKeysInByteOrderAndNeverPasswords) {
    // The keys are given out of order on purpose. By bytes B (66) comes before a (97), and a comes
    // before ab because it is a prefix of it.
    given_vault("mp", {{"b", "pw-b"}, {"ab", "pw-ab"}, {"a", "pw-a"}, {"B", "pw-B"}});
    FakeSystem fake("print exit");
    fake.type("mp\r");
    EXPECT_EQ(run(fake), 0);
    EXPECT_THAT(fake.out.str(), HasSubstr("Enter Command: B\na\nab\nb\nEnter Command: "));
    // Each password here begins with "pw-" and no key does, so this one search covers them all.
    EXPECT_THAT(fake.out.str(), Not(HasSubstr("pw-")));
}

TEST_F(Dialogue, SetOnAnExistingKeyReplacesOnlyAfterYes) {
    struct Case {
        std::string answer;
        Secret stored;
    };
    // Only y and yes in lower case agree. Any other answer here, even Y or Yes, keeps the old
    // password, so a slip does not replace one.
    const Case cases[] = {{"n", "old"}, {"no", "old"}, {"Y", "old"}, {"Yes", "old"}, {"y", "new"}, {"yes", "new"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // The vault is written afresh for each answer, since the round for y saves the new
        // password and the round for yes must start from the old one.
        given_vault("mp", {{"bank", "old"}});
        FakeSystem fake("set bank " + c.answer + " save exit");
        fake.type("mp\r");
        // Keys for a new password are queued only where one should be asked for. After a refusal
        // the next thing read must be the word save.
        if (c.stored == "new") {
            fake.type("new\rnew\r");
        }
        EXPECT_EQ(run(fake), 0);
        const std::string out = fake.out.str();
        const std::string question = "(Set) Enter Login Key: Key <bank> already exists, do you want to reset?: ";
        if (c.stored == "new") {
            EXPECT_THAT(out, HasSubstr(question + verified_entry("new") + "Password has been set for: bank\n"));
        } else {
            EXPECT_THAT(out, HasSubstr(question + "Key <bank> keeps its password\nEnter Command: Save successful: true\n"));
        }
        EXPECT_EQ(vault_contents("mp"), (Database{{"bank", c.stored}}));
    }
}

TEST_F(Dialogue, ResetChangesTheMasterPasswordOnlyAfterYesAndOnlyOnDiskAfterSave) {
    given_vault("old", {{"bank", "pw"}});
    {
        // The first reset takes no as its answer and reads no keys; only the second, answered y,
        // uses the two entries of the new password.
        FakeSystem fake("reset no reset y exit");
        fake.type("old\r" "new\rnew\r");
        EXPECT_EQ(run(fake), 0);
        EXPECT_THAT(fake.out.str(), HasSubstr("Are you sure you want to reset?: The master password was not changed\nEnter Command: "
                                              "Are you sure you want to reset?: " +
                                              verified_entry("new") + "Master password has been reset!\n"));
        EXPECT_EQ(vault_contents("old"), (Database{{"bank", "pw"}}));  // exit does not save
    }
    // The first run saved nothing, so this one still has to open the vault with the old password.
    FakeSystem fake("reset yes save exit");
    fake.type("old\r" "new\rnew\r");
    EXPECT_EQ(run(fake), 0);
    EXPECT_EQ(vault_contents("new"), (Database{{"bank", "pw"}}));
}

TEST_F(Dialogue, WordsTypedAheadAreTakenByTheNextPrompts) {
    // set takes bank as its key and leaves extra in the stream, so the next command prompt reads
    // it as a command.
    FakeSystem fake("set bank extra exit");
    fake.type("mp\rmp\r" "pw\rpw\r");
    EXPECT_EQ(run(fake), 0);
    EXPECT_THAT(fake.out.str(), HasSubstr("Password has been set for: bank\nEnter Command: Invalid command: extra\n"));
}

TEST_F(Dialogue, EndOfInputEndsTheRunWithoutSaving) {
    // The input runs out at a different prompt for each: the command prompt for the empty string,
    // the login key for set, the question for reset, the key for get, and for print the command
    // prompt after its list.
    for (const std::string& words : {std::string(""), std::string("set"), std::string("reset"), std::string("get"), std::string("print")}) {
        SCOPED_TRACE(words);
        std::filesystem::remove(vault_);
        FakeSystem fake(words);
        fake.type("mp\rmp\r");
        // Running out of input is an ordinary end with status 0, unlike Ctrl+C at start-up, which
        // gives 130.
        EXPECT_EQ(run(fake), 0);
        // The newline closes the line of the prompt that got no answer, so whatever the terminal
        // shows next starts on a line of its own.
        EXPECT_TRUE(fake.out.str().ends_with(": \n"));
        EXPECT_FALSE(std::filesystem::exists(vault_));
    }
}

TEST_F(Dialogue, EmptyMasterPasswordIsRefusedAtCreationAndResetBeforeVerification) {
    FakeSystem fake("reset y save exit");
    // An empty entry is refused after one reading, so it has one "\r" where an accepted password
    // has two entries. If the repeat were asked for first, "mp" would be taken as the repeat and
    // the rest of the keys would shift.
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
    // A refused key ends its set command before any password is asked for, so the first two
    // commands use no keys.
    FakeSystem fake("set a:b set a,b set bank save exit");
    // The master password may hold both separators. "p:w" and "p,w" are each typed once because
    // they are refused before the repeat, and the same command keeps asking until pw is accepted.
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
    FakeSystem fake("save menu exit");
    fake.type("mp\rmp\r");
    // The folder goes between the start and the save.
    std::filesystem::create_directory(at("gone-folder"));
    // remove deletes a folder only when it is empty, so this relies on nothing having been written
    // there before the hook runs.
    fake.on_lock = [this] { std::filesystem::remove(at("gone-folder")); };
    Console console = fake.console();
    OpenVault vault;
    // The path lies in the folder that is about to go, so the test builds its own OpenVault and
    // calls run_console directly.
    vault.path = at("gone-folder/vardeko_db");
    EXPECT_EQ(run_console(console, vault), 0);
    const std::string out = fake.out.str();
    const std::string failed = "Enter Command: Save successful: false\nCould not save " + vault.path + ": ";
    // From here on, at is a position in the output and hides the fixture's at(), which can no
    // longer be called by that name in this test.
    const std::size_t at = out.find(failed);
    ASSERT_NE(at, std::string::npos) << out;
    const std::size_t reason_end = out.find('\n', at + failed.size());
    // The system's words, whatever the system.
    EXPECT_GT(reason_end, at + failed.size() + 5);
    // The rest of the output is compared whole: after the failure the menu command still works and
    // exit ends the run as usual.
    EXPECT_EQ(out.substr(reason_end + 1), "Enter Command: " + MENU + "Enter Command: ");
}

TEST_F(Dialogue, WithoutATerminalTheRunEndsWithAClearLine) {
    // The missing terminal is met at three points: creating the master password, opening an
    // existing vault, and setting a password once the vault is open.
    FakeSystem first_run("exit");
    first_run.has_terminal = false;
    EXPECT_EQ(run(first_run), 2);
    EXPECT_TRUE(first_run.out.str().ends_with(
        "Create initial master password\nvardeko needs a terminal to read passwords; nothing was saved\n"));

    given_vault("mp", {});
    FakeSystem unlocking("exit");
    unlocking.has_terminal = false;
    EXPECT_EQ(run(unlocking), 2);
    EXPECT_THAT(unlocking.out.str(), HasSubstr("vardeko needs a terminal to read passwords"));
    // A password that could not be read is not a wrong one, so there is no wait and no further
    // attempt.
    EXPECT_THAT(unlocking.sleeps, IsEmpty());

    FakeSystem setting("set bank save exit");
    // There is a terminal this time, but the keys run out after the master password. The prompt in
    // set then ends the run with 2, and the word save is never reached.
    setting.type("mp\r");
    EXPECT_EQ(run(setting), 2);
    EXPECT_EQ(vault_contents("mp"), Database{});
}

TEST_F(Dialogue, AVaultThatCannotBeReadIsLeftAlone) {
    // A folder in the vault's place exists but cannot be read as a file, which must not be
    // mistaken for a first run.
    std::filesystem::create_directory(vault_);
    FakeSystem fake("save exit");
    fake.type("mp\rmp\r");
    EXPECT_EQ(run(fake), 3);
    EXPECT_TRUE(fake.out.str().ends_with("Cannot read the database file " + vault_ + "; it was left as it is\n"));
    EXPECT_TRUE(std::filesystem::is_directory(vault_));
}

TEST_F(Dialogue, CtrlCAtStartUpEndsTheRunWithNothingWritten) {
    struct Case {
        bool vault_exists;
        std::string keys;
    };
    // \x03 is the byte Ctrl+C sends. It comes during the first entry of a new master password,
    // during its repeat, and at the second attempt to open an existing vault after the wrong
    // password x.
    for (const Case& c : {Case{false, "ab\x03"}, Case{false, "mp\rm\x03"}, Case{true, "x\rm\x03"}}) {
        SCOPED_TRACE(c.keys);
        std::filesystem::remove(vault_);
        if (c.vault_exists) {
            given_vault("mp", {{"bank", "pw"}});
        }
        const Secret before = read_file(vault_);
        FakeSystem fake("save exit");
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
    // The words and the key groups go in step: set mail is cancelled in the first entry, set bank
    // y in the repeat, and reset y before a key is typed. The commands after them still run.
    FakeSystem fake("set mail set bank y reset y print save exit");
    fake.type("mp\r" "ne\x03" "new\rne\x03" "\x03");
    EXPECT_EQ(run(fake), 0);
    const std::string out = fake.out.str();
    EXPECT_THAT(out, HasSubstr("(Set) Enter Login Key: " + entry("ne") + CANCELLED + "Enter Command: "));
    EXPECT_THAT(out, HasSubstr("reset?: " + entry("") + CANCELLED + "Enter Command: "));
    EXPECT_THAT(out, Not(HasSubstr("Password has been set")));
    EXPECT_THAT(out, Not(HasSubstr("Master password has been reset!")));
    // The list holds bank alone, so the cancelled set left no entry for mail behind.
    EXPECT_THAT(out, HasSubstr("Enter Command: bank\nEnter Command: Save successful: true\n"));
    EXPECT_EQ(vault_contents("mp"), (Database{{"bank", "old"}}));
}

TEST_F(Dialogue, AVaultBehindADanglingLinkIsNotTakenForNoVault) {
    // The link's target lies in a folder that is never made, as when a drive is not mounted. A
    // plain exists check follows links and would report that there is no vault.
    if (!make_link(directory_ / "unmounted" / "vault", vault_)) {
        GTEST_SKIP() << "this system makes no links";
    }
    FakeSystem fake("save exit");
    // Enough keys to create a vault, so a run that took the link for a missing file would get as
    // far as saving.
    fake.type("mp\rmp\r");
    EXPECT_EQ(run(fake), 3);
    EXPECT_EQ(fake.out.str(), BANNER + "The database file " + vault_ + " is a link, but it points to " +
                                  (directory_ / "unmounted" / "vault").string() +
                                  ", which does not exist; nothing was written\n");
    EXPECT_FALSE(std::filesystem::exists(directory_ / "unmounted"));
    // is_symlink looks at the link itself and not at its target, so it shows that no file was put
    // in the link's place.
    EXPECT_TRUE(std::filesystem::is_symlink(vault_));
}


TEST_F(Dialogue, SealAndUnsealChooseTheFormatOfTheNextSave) {
    given_vault("long-master", {{"bank", "1"}});
    // The first unseal finds nothing to undo and the second seal changes nothing. The vault is
    // saved once sealed and once in the legacy format, with an unseal answered n between them that
    // must leave it sealed.
    FakeSystem fake("unseal seal seal save unseal n unseal yes save reset y exit");
    fake.type("long-master\r" "short\rshort\r");
    EXPECT_EQ(run(fake), 0);
    EXPECT_THAT(fake.out.str(),
                HasSubstr("Enter Command: The database file is not sealed\n"
                          "Enter Command: The database file will be sealed at the next save; it then opens only with "
                          "vardeko\nEnter Command: The database file is already sealed\n"
                          "Enter Command: Save successful: true\n"
                          "Enter Command: The legacy format gives the passwords away to anyone with a copy of the "
                          "file. Unseal it?: The database file stays sealed\nEnter Command: The legacy format gives the passwords away to anyone with "
                          "a copy of the file. Unseal it?: The database file will be written in the legacy format at "
                          "the next save\nEnter Command: Save successful: true\n"));
    // A short master password for a legacy vault is warned of.
    EXPECT_THAT(fake.out.str(), HasSubstr("Master password has been reset!\n" + SHORT_MASTER));
    // The reset came after the last save and exit does not save, so the file still opens with
    // long-master.
    EXPECT_EQ(vault_contents("long-master"), (Database{{"bank", "1"}}));
}
