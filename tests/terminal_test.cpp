// Password entry, word prompts, keys and signals, through the built program
// in a pseudo-terminal.

#include <signal.h>
#include <sys/stat.h>
#include <termios.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "sample_vaults.h"
#include "terminal_session.h"

using namespace vardeko;
using namespace terminal;

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Optional;

TEST_F(Terminal, FirstRunSavesAndTheNextRunUnlocks) {
    start();
    EXPECT_THAT(expect(session_, "Create initial master password\r\n"),
                Optional("Welcome to vardeko!\r\nvardeko - a console password keeper\r\n"
                         "Written in 2026\r\n\r\nThere is no database file " + vault_ +
                         "; a new one will be written there at the first save\r\nCreate initial master password\r\n"));
    ASSERT_TRUE(expect(session_, PROMPT));
    EXPECT_EQ(type_keys("m p\r"), masked(3).substr(PROMPT.size()));
    ASSERT_TRUE(expect(session_, "For verification, please re-enter the password\r\n" + PROMPT));
    EXPECT_EQ(type_keys("m p\r"), masked(3).substr(PROMPT.size()));
    EXPECT_THAT(expect(session_, "Created master password!\r\n"), Optional(std::string("Created master password!\r\n")));
    ASSERT_TRUE(expect(session_, MENU_END));

    command("set bank");
    EXPECT_THAT(expect(session_, PROMPT), Optional(std::string("set bank\r\n(Set) Enter Login Key: bank\r\n") + PROMPT));
    send_keys(session_, "hunter2\r");
    ASSERT_TRUE(expect(session_, PROMPT));
    send_keys(session_, "hunter2\r");
    ASSERT_TRUE(expect(session_, "Password has been set for: bank\r\n"));
    command("save");
    EXPECT_THAT(expect(session_, "\r\n"), Optional(std::string("save\r\n")));
    ASSERT_TRUE(expect(session_, "Save successful: true\r\n"));
    command("exit");
    EXPECT_EQ(wait_for_exit(session_), 0);
    EXPECT_THAT(session_.screen, ::testing::Not(HasSubstr("hunter2\r")));

    struct stat info {};
    ASSERT_EQ(stat(vault_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    start();
    ASSERT_TRUE(expect(session_, "Database file exists. Prompting for password...\r\n" + PROMPT));
    send_keys(session_, "m p\r");
    ASSERT_TRUE(expect(session_, "Created database loaded!\r\n"));
    command("print");
    EXPECT_THAT(expect(session_, "Enter Command: "), Optional(std::string("print\r\nbank\r\nEnter Command: ")));
    send_keys(session_, "exit\r");
    EXPECT_EQ(wait_for_exit(session_), 0);
}

TEST_F(Terminal, WrongPasswordIsRefused) {
    ASSERT_TRUE(save_database(vault_, "right", {}).ok());
    start();
    ASSERT_TRUE(expect(session_, PROMPT));
    EXPECT_EQ(type_keys("wrong\r"), masked(5).substr(PROMPT.size()));
    EXPECT_THAT(expect(session_, "Invalid password...\r\n"), Optional(std::string("Invalid password...\r\n")));
}

TEST_F(Terminal, ControlKeysAndBackspaceDuringEntry) {
    start();
    ASSERT_TRUE(expect(session_, PROMPT));
    // Esc clears the stars, Delete erases; Ctrl+\ and Ctrl+Z are no
    // signals here (Ctrl+Z stops vardeko itself, which in this orphaned
    // group goes on at once and draws the entry again: last, where a second
    // drawing of the same stars cannot be taken for another key's).
    const std::string redraws = ERASE + PROMPT + "*" + ERASE + PROMPT + ERASE + PROMPT + "*" + ERASE + PROMPT +
                                ERASE + PROMPT + "*" + ERASE + PROMPT + "**" + ERASE + PROMPT + "**" + ERASE +
                                PROMPT + "**" + ERASE + PROMPT + "**\r\n";
    EXPECT_EQ(type_keys("a\x1b" "x\x7f" "ac\x1c\x1a\r"), redraws);
    ASSERT_TRUE(expect(session_, PROMPT));
    send_keys(session_, "ac\n");  // a line feed ends the entry as Enter does
    ASSERT_TRUE(expect(session_, "Created master password!\r\n"));
    command("exit");
    EXPECT_EQ(wait_for_exit(session_), 0);
}


TEST_F(Terminal, EndOfInputEndsTheRunLikeExit) {
    start();
    type_new_password("mp");
    ASSERT_TRUE(expect(session_, "Enter Command: "));
    send_keys(session_, "\x04");
    EXPECT_EQ(wait_for_exit(session_), 0);
    EXPECT_FALSE(std::filesystem::exists(vault_));
}

namespace {

// Every signal whose default action ends a process on Linux, but SIGKILL.
std::vector<int> ending_signals() {
    std::vector<int> signals = {SIGTERM, SIGHUP,  SIGINT,  SIGQUIT, SIGABRT, SIGPIPE,   SIGALRM, SIGUSR1,
                                SIGUSR2, SIGILL,  SIGTRAP, SIGBUS,  SIGFPE,  SIGSEGV,   SIGSTKFLT,
                                SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR,   SIGSYS};
    for (int real_time = 34; real_time <= 64; ++real_time) {
        signals.push_back(real_time);
    }
    return signals;
}

}  // namespace

TEST_F(Terminal, KilledDuringEntryLeavesTheTerminalAsItWas) {
    for (const int signal_number : ending_signals()) {
        SCOPED_TRACE(signal_number);
        start();
        const termios before = session_.initial_modes;
        ASSERT_TRUE(expect(session_, PROMPT));
        EXPECT_EQ(modes().c_lflag & ECHO, 0u);
        kill(session_.pid, signal_number);
        EXPECT_EQ(wait_for_exit(session_), 128 + signal_number);
        const termios after = modes();
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(after.c_oflag, before.c_oflag);
        end_session(session_);
    }
}

TEST_F(Terminal, WithoutATerminalItSaysSoAndStops) {
    const std::string binary = VARDEKO_BINARY;
    const Finished finished = run_without_terminal({binary}, {});
    EXPECT_EQ(finished.status, 2);
    EXPECT_TRUE(finished.output.ends_with("Create initial master password\n"
                                          "vardeko needs a terminal to read passwords; nothing was saved\n"));
    EXPECT_FALSE(std::filesystem::exists(vault_));
}

TEST_F(Terminal, RunsWithCoreDumpsSwitchedOff) {
    start();
    ASSERT_TRUE(expect(session_, PROMPT));
    std::ifstream limits("/proc/" + std::to_string(session_.pid) + "/limits");
    std::string line;
    std::string core_line;
    while (std::getline(limits, line)) {
        if (line.starts_with("Max core file size")) {
            core_line = line;
        }
    }
    std::istringstream fields(core_line.substr(std::string("Max core file size").size()));
    std::string soft;
    std::string hard;
    fields >> soft >> hard;
    EXPECT_EQ(soft, "0");
    EXPECT_EQ(hard, "0");
}

// --- The terminal stays private and usable ------------------------------------

TEST_F(Terminal, CtrlCEndsTheStartUpAndCancelsOnlyTheEntryLater) {
    start();
    ASSERT_TRUE(expect(session_, PROMPT));
    send_keys(session_, "abc\x03");
    EXPECT_EQ(wait_for_exit(session_), 130);
    EXPECT_EQ(modes().c_lflag, session_.initial_modes.c_lflag);
    EXPECT_FALSE(std::filesystem::exists(vault_));
    end_session(session_);

    ASSERT_TRUE(save_database(vault_, "mp", {{"bank", "old"}}).ok());
    start();
    unlock("mp");
    command("set bank");
    ASSERT_TRUE(expect(session_, "do you want to reset?: "));
    send_keys(session_, "y\r");
    ASSERT_TRUE(expect(session_, PROMPT));
    send_keys(session_, "new\x03");
    EXPECT_THAT(expect(session_, "Enter Command: "), Optional(EndsWith("\r\nEnter Command: ")));
    send_keys(session_, "save\r");
    ASSERT_TRUE(expect(session_, "Save successful: true\r\n"));
    EXPECT_EQ(contents_of(vault_, "mp"), (Database{{"bank", "old"}}));
}

TEST_F(Terminal, CtrlCAndCtrlDNeverDropUnsavedEntries) {
    start();
    type_new_password("mp");
    command("set bank");
    type_new_password("pw");
    ASSERT_TRUE(expect(session_, "Password has been set for: bank\r\n"));
    // At a question inside a command: the command ends.
    command("set");
    ASSERT_TRUE(expect(session_, "(Set) Enter Login Key: "));
    send_keys(session_, "\x03");
    ASSERT_TRUE(expect(session_, "^C\r\nCancelled; nothing was changed\r\nEnter Command: "));
    // At the command prompt: a line about the unsaved entry, and the prompt again.
    send_keys(session_, "\x03");
    EXPECT_THAT(expect(session_, "Enter Command: "),
                Optional(std::string("^C\r\nThere are unsaved changes: save keeps them, exit leaves without them\r\n"
                                     "Enter Command: ")));
    send_keys(session_, "save\r");
    ASSERT_TRUE(expect(session_, "Save successful: true\r\n"));
    // Nothing unsaved: Ctrl+D leaves at once.
    command("");
    send_keys(session_, "\x04");
    EXPECT_EQ(wait_for_exit(session_), 0);
    EXPECT_EQ(contents_of(vault_, "mp"), (Database{{"bank", "pw"}}));
    EXPECT_EQ(modes().c_lflag, session_.initial_modes.c_lflag);
}

// Keys typed during the wait after a wrong password reach the prompts in
// the order typed, and none of them shows: not the commands, not the
// passwords.
TEST_F(Terminal, KeysTypedAheadReachTheirPromptsInOrderAndNeverShow) {
    ASSERT_TRUE(save_database(vault_, "Third-Master-99", {{"old", "1"}}).ok());
    start();
    ASSERT_TRUE(expect(session_, PROMPT));
    send_keys(session_, "wrong\r");
    ASSERT_TRUE(expect(session_, "Invalid password...\r\n"));
    send_keys(session_, "Third-Master-99\rset k3\rsecret3\rsecret3\r");
    ASSERT_TRUE(expect(session_, "Password has been set for: k3\r\n"));
    send_keys(session_, "save\r");
    ASSERT_TRUE(expect(session_, "Save successful: true\r\n"));
    EXPECT_EQ(contents_of(vault_, "Third-Master-99"), (Database{{"k3", "secret3"}, {"old", "1"}}));
    EXPECT_THAT(session_.screen, Not(HasSubstr("secret3")));
    EXPECT_THAT(session_.screen, Not(HasSubstr("Third-Master")));
    EXPECT_THAT(session_.screen, Not(HasSubstr("set k3")));
    send_keys(session_, "exit\r");
    EXPECT_EQ(wait_for_exit(session_), 0);

    // The master password sent twice (an auto-type firing twice): the
    // second one reaches the command prompt, which does not show it.
    start();
    ASSERT_TRUE(expect(session_, PROMPT));
    send_keys(session_, "Third-Master-99\rThird-Master-99\r");
    ASSERT_TRUE(expect(session_, "Invalid command (typed while typing did not show, so it is not shown)\r\n"));
    send_keys(session_, "exit\r");
    EXPECT_EQ(wait_for_exit(session_), 0);
    EXPECT_THAT(session_.screen, Not(HasSubstr("Third-Master")));
}

// A word typed after the login key on the same line (a password, often) is
// neither taken by the password prompt nor run as the next command.
TEST_F(Terminal, WordsOnTheLineOfALoginKeyAreNotTakenByThePasswordPrompt) {
    start();
    type_new_password("mp");
    command("set bank extra");
    ASSERT_TRUE(expect(session_, "(Set) Enter Login Key: bank\r\nThe words typed after the command were not taken: a "
                                 "password is typed at its own prompt\r\n"));
    type_new_password("pw");
    EXPECT_THAT(expect(session_, "Enter Command: "),
                Optional(EndsWith("Password has been set for: bank\r\nEnter Command: ")));
    EXPECT_THAT(session_.screen, Not(HasSubstr("Invalid command")));
    send_keys(session_, "exit\r");
    EXPECT_EQ(wait_for_exit(session_), 0);
}

// Typed as a user with another alphabet types it: the password is refused
// rather than stored without its letters.
TEST_F(Terminal, ANewPasswordWithLettersOfAnotherAlphabetIsRefused) {
    start();
    type_new_password("mp");
    command("set bank");
    ASSERT_TRUE(expect(session_, PROMPT));
    send_keys(session_, "p\xc3\xa4sswörd\r");
    ASSERT_TRUE(expect(session_, "A password can only hold printable ASCII characters"));
    type_new_password("password");
    ASSERT_TRUE(expect(session_, "Password has been set for: bank\r\n"));
    command("save");
    ASSERT_TRUE(expect(session_, "Save successful: true\r\n"));
    EXPECT_EQ(contents_of(vault_, "mp"), (Database{{"bank", "password"}}));
}

// The terminal stays unechoed at the word prompts too: a signal there gives
// it back as well.
TEST_F(Terminal, KilledAtACommandPromptLeavesTheTerminalAsItWas) {
    for (const int signal_number : {SIGTERM, SIGSEGV, 40}) {
        SCOPED_TRACE(signal_number);
        start();
        type_new_password("mp");
        ASSERT_TRUE(expect(session_, "Enter Command: "));
        kill(session_.pid, signal_number);
        EXPECT_EQ(wait_for_exit(session_), 128 + signal_number);
        EXPECT_EQ(modes().c_lflag, session_.initial_modes.c_lflag);
        end_session(session_);
    }
}

// A key the terminal sends as an escape sequence is one key: one that edits
// nothing draws the entry again unchanged (an Esc inside it clears
// nothing), an arrow moves among the stars; Esc alone clears them.
TEST_F(Terminal, AnEscapeSequenceIsOneKeyAndArrowsMoveAmongTheStars) {
    ASSERT_TRUE(save_database(vault_, "abxcd", {}).ok());
    start();
    ASSERT_TRUE(expect(session_, PROMPT));
    type_keys("zz\x1b" "abcd");
    for (const std::string key : {"\x1b[15~", "\x1b[1;5A", "\x1bOP"}) {
        send_keys(session_, key);
        EXPECT_THAT(expect(session_, ERASE + PROMPT + "****"), Optional(ERASE + PROMPT + "****"));
    }
    // Left in both forms: the cursor goes back before the fourth star, then
    // the third, and the key typed goes there.
    send_keys(session_, "\x1b[D");
    EXPECT_THAT(expect(session_, "\r\x1b[19C"), Optional(ERASE + PROMPT + "****\r\x1b[19C"));
    send_keys(session_, "\x1bOD");
    EXPECT_THAT(expect(session_, "\r\x1b[18C"), Optional(ERASE + PROMPT + "****\r\x1b[18C"));
    send_keys(session_, "x");
    EXPECT_THAT(expect(session_, "\r\x1b[19C"), Optional(ERASE + PROMPT + "*****\r\x1b[19C"));
    send_keys(session_, "\r");
    ASSERT_TRUE(expect(session_, "Created database loaded!\r\n"));
}

TEST_F(Terminal, ALongPasteIsDrawnAFewTimesNotOncePerKey) {
    const std::string master(20000, 'p');
    ASSERT_TRUE(save_database(vault_, master, {}).ok());
    start();
    ASSERT_TRUE(expect(session_, PROMPT));
    const std::size_t before = session_.screen.size();
    paste(session_, master + "\r");
    ASSERT_TRUE(expect(session_, "Created database loaded!\r\n"));
    // One redraw per key would write 20,000 redraws of up to 20,016 bytes:
    // 200 MB. The last redraw alone is 20 KB.
    EXPECT_LT(session_.screen.size() - before, 2'000'000u);
}

TEST(CommandLine, HelpVersionAndWrongArgumentsNeverReachAPasswordPrompt) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string starts;
    };
    const Case cases[] = {
        {{"--help"}, 0, "vardeko - a console password keeper\n\nUsage: vardeko [OPTION...]\n"},
        {{"--version"}, 0, "vardeko 0."},
        {{"--bogus"}, 2, "vardeko: unknown option '--bogus'\nusage: vardeko [--vault PATH] "},
        {{"vardeko_db"}, 2, "vardeko: unknown command 'vardeko_db'\nusage: vardeko [--vault PATH] "},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{VARDEKO_BINARY};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const Finished finished = run_without_terminal(arguments, {});
        EXPECT_EQ(finished.status, c.status);
        EXPECT_TRUE(finished.output.starts_with(c.starts)) << finished.output;
        EXPECT_THAT(finished.output, Not(HasSubstr(PROMPT)));
    }
}


