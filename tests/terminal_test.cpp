// The built program in a real pseudo-terminal, with its vault in a
// temporary directory.

#include <signal.h>
#include <sys/stat.h>
#include <termios.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "pty_session.h"
#include "temp_directory.h"
#include "vault/database.h"

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Optional;

namespace {

const std::string ERASE = "\x1b[2K\r";
const std::string PROMPT = "Enter password: ";
const std::string MENU_END = "exit   - Exits the program (does NOT save)\r\n";
const std::vector<std::string> ENVIRONMENT = {"PATH=/usr/bin:/bin", "TERM=xterm", "LC_ALL=C"};

// The screen while a password is typed in one go: a redraw per key, then
// the line end (the terminal turns "\n" into "\r\n").
std::string masked(std::size_t length) {
    std::string shown = PROMPT;
    for (std::size_t i = 1; i <= length; ++i) {
        shown += ERASE + PROMPT + std::string(i, '*');
    }
    return shown + "\r\n";
}

class Terminal : public InTempDirectory {
protected:
    void TearDown() override {
        end_session(session_);
        InTempDirectory::TearDown();
    }

    void start(const std::string& directory = "") {
        session_ = PtySession{};
        ASSERT_TRUE(start_session(session_, VARDEKO_BINARY, directory.empty() ? directory_.string() : directory,
                                  ENVIRONMENT));
    }

    // Types keys one at a time, as a person does, waiting for each redraw;
    // returns what the screen showed from the first key to the line end.
    std::string type_keys(const std::string& keys) {
        const std::size_t begin = session_.matched;
        for (const char key : keys) {
            send_keys(session_, std::string(1, key));
            const bool ends = key == '\r' || key == '\n';
            EXPECT_TRUE(expect(session_, ends ? "\r\n" : ERASE + PROMPT)) << "after key " << int(key);
        }
        return session_.screen.substr(begin, session_.matched - begin);
    }

    void unlock(const std::string& password) {
        ASSERT_TRUE(expect(session_, PROMPT));
        send_keys(session_, password + "\r");
        ASSERT_TRUE(expect(session_, "Created database loaded!\r\n"));
    }

    // Answers a password prompt and its verification.
    void type_new_password(const std::string& password) {
        ASSERT_TRUE(expect(session_, PROMPT));
        send_keys(session_, password + "\r");
        ASSERT_TRUE(expect(session_, "For verification, please re-enter the password\r\n" + PROMPT));
        send_keys(session_, password + "\r");
    }

    void command(const std::string& line) {
        ASSERT_TRUE(expect(session_, "Enter Command: "));
        send_keys(session_, line + "\r");
    }

    termios modes() {
        termios current{};
        tcgetattr(session_.terminal, &current);
        return current;
    }

    PtySession session_;
};

}  // namespace

TEST_F(Terminal, FirstRunSavesAndTheNextRunUnlocks) {
    start();
    EXPECT_THAT(expect(session_, "Create initial master password\r\n"),
                Optional(std::string("Welcome to vardeko!\r\nvardeko - a console password keeper\r\n"
                                     "Written in 2026\r\n\r\nCreate initial master password\r\n")));
    ASSERT_TRUE(expect(session_, PROMPT));
    EXPECT_EQ(type_keys("m p\r"), masked(3).substr(PROMPT.size()));
    ASSERT_TRUE(expect(session_, "For verification, please re-enter the password\r\n" + PROMPT));
    EXPECT_EQ(type_keys("m p\r"), masked(3).substr(PROMPT.size()));
    EXPECT_THAT(expect(session_, "Created master password!\r\n"), Optional(std::string("Created master password!\r\n")));
    ASSERT_TRUE(expect(session_, MENU_END));

    command("set bank");
    EXPECT_THAT(expect(session_, PROMPT), Optional(std::string("set bank\r\n(Set) Enter Login Key: ") + PROMPT));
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
    ASSERT_EQ(stat(DATABASE_FILE_NAME.c_str(), &info), 0);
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
    ASSERT_TRUE(save_database(DATABASE_FILE_NAME, "right", {}).saved);
    start();
    ASSERT_TRUE(expect(session_, PROMPT));
    EXPECT_EQ(type_keys("wrong\r"), masked(5).substr(PROMPT.size()));
    EXPECT_THAT(expect(session_, "Invalid password...\r\n"), Optional(std::string("Invalid password...\r\n")));
}

TEST_F(Terminal, ControlKeysAndBackspaceDuringEntry) {
    start();
    ASSERT_TRUE(expect(session_, PROMPT));
    // Ctrl+Z, Ctrl+\ and Esc are no signals here; Delete erases.
    const std::string redraws = ERASE + PROMPT + "*" + ERASE + PROMPT + "*" + ERASE + PROMPT + "*" + ERASE +
                                PROMPT + "*" + ERASE + PROMPT + "**" + ERASE + PROMPT + "*" + ERASE + PROMPT +
                                "**\r\n";
    EXPECT_EQ(type_keys("a\x1a\x1c\x1b" "b\x7f" "c\r"), redraws);
    ASSERT_TRUE(expect(session_, PROMPT));
    send_keys(session_, "ac\n");  // a line feed ends the entry as Enter does
    ASSERT_TRUE(expect(session_, "Created master password!\r\n"));
    command("exit");
    EXPECT_EQ(wait_for_exit(session_), 0);
}

TEST_F(Terminal, WordsTypedAheadWaitForTheNextPrompt) {
    start();
    type_new_password("mp");
    command("set bank extra");
    type_new_password("pw");
    EXPECT_THAT(expect(session_, "Invalid command: extra\r\n"),
                Optional(EndsWith("\r\nPassword has been set for: bank\r\nEnter Command: Invalid command: extra\r\n")));
    command("exit");
    EXPECT_EQ(wait_for_exit(session_), 0);
}

TEST_F(Terminal, EndOfInputEndsTheRunLikeExit) {
    start();
    type_new_password("mp");
    ASSERT_TRUE(expect(session_, "Enter Command: "));
    send_keys(session_, "\x04");
    EXPECT_EQ(wait_for_exit(session_), 0);
    EXPECT_FALSE(std::filesystem::exists(DATABASE_FILE_NAME));
}

TEST_F(Terminal, KilledDuringEntryLeavesTheTerminalAsItWas) {
    for (const int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2}) {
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
    EXPECT_FALSE(std::filesystem::exists(DATABASE_FILE_NAME));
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
