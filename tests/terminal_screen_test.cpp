// What the screen shows (tmux) and what job control does (a shell in the
// pseudo-terminal), through the built program.

#include <signal.h>
#include <sys/stat.h>
#include <termios.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "on_screen.h"
#include "sample_vaults.h"
#include "terminal_session.h"

using namespace vardeko;
using namespace terminal;

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Optional;

namespace {

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace

TEST_F(OnScreen, ALineWiderThanTheScreenLeavesOnePromptOnIt) {
    start_tmux(VARDEKO_BINARY);
    // The screen keeps no blanks at the ends of its lines.
    const std::string prompt = "Enter password:";
    ASSERT_THAT(screen_showing(prompt), HasSubstr(prompt));
    // Typed a few keys at a time, each batch drawn as it comes.
    for (int batch = 0; batch < 100; ++batch) {
        tmux({"send-keys", "-l", "ppppp"});
    }
    tmux({"send-keys", "BSpace"});
    const std::string stars(499, '*');
    std::string screen = screen_showing("*\n");
    for (int tries = 0; tries < 500 && count_of(screen, "*") != stars.size(); ++tries) {
        usleep(10000);
        screen = tmux({"capture-pane", "-p", "-S", "-1000"});
    }
    EXPECT_EQ(count_of(screen, prompt), 1u) << screen;
    EXPECT_EQ(count_of(screen, "*"), stars.size()) << screen;
}

// A CSV row can hold any byte: one that clears the screen and draws a summary
// of its own over the real one, and sets the terminal's clipboard, shows as
// the escapes it is, and the real summary stays for the person to read.
TEST_F(OnScreen, AnImportedTitleCannotDrawOverTheSummary) {
    ASSERT_TRUE(save_database(vault_, "mp-long-enough", {{"k1", "mine"}}).ok());
    std::string fake = "\x1b[2J\x1b[H\x1b]52;c;YXR0YWNrZXI=\x07";
    for (const char c : std::string("1 entries to import, 0 replace existing entries, 1 row skipped")) {
        fake += c == ' ' ? std::string("\x1b[C") : std::string(1, c);
    }
    write_file("evil.csv", "name,url,username,password\nk1,https://a,u,attackerpw\n\"" + fake + "\",,,\n");
    start_tmux(VARDEKO_BINARY);
    tmux({"set", "-g", "set-clipboard", "on"});
    ASSERT_THAT(screen_showing("Enter password:"), HasSubstr("Enter password:"));
    tmux({"send-keys", "-l", "mp-long-enough"});
    tmux({"send-keys", "Enter"});
    ASSERT_THAT(screen_showing("Enter Command:"), HasSubstr("Enter Command:"));
    tmux({"send-keys", "-l", "import evil.csv"});
    tmux({"send-keys", "Enter"});
    // What is on the screen now, without the scrollback a clear pushes
    // the real summary into.
    std::string screen;
    for (int tries = 0; tries < 500 && screen.find("Import them?") == std::string::npos; ++tries) {
        usleep(10000);
        screen = tmux({"capture-pane", "-p"});
    }
    EXPECT_THAT(screen, HasSubstr("1 entry to import, 1 replaces an existing entry, 1 row skipped")) << screen;
    EXPECT_THAT(screen, HasSubstr("Replaced: k1")) << screen;
    EXPECT_THAT(screen, HasSubstr("(\\x1b[2J\\x1b[H\\x1b]52;c;YXR0YWNrZXI=\\x07")) << screen;
    EXPECT_EQ(tmux({"list-buffers"}), "");
    tmux({"send-keys", "-l", "n"});
    tmux({"send-keys", "Enter"});
    EXPECT_THAT(screen_showing("Nothing was imported"), HasSubstr("Nothing was imported"));
}

namespace {

// An interactive shell in the terminal, with vardeko started from it: what
// a user's job control does to a program happens only there.
class InShell : public Terminal {
protected:
    void start_shell() {
        session_ = PtySession{};
        std::vector<std::string> environment = ENVIRONMENT;
        environment.push_back("PS1=$ ");
        ASSERT_TRUE(start_session(session_, "/bin/bash", directory_.string(), environment,
                                  {"--norc", "--noprofile", "-i"}));
        ASSERT_TRUE(expect(session_, "$ "));
    }

    // The program the shell runs in the foreground.
    pid_t shell_child() {
        std::ifstream children("/proc/" + std::to_string(session_.pid) + "/task/" + std::to_string(session_.pid) +
                               "/children");
        pid_t child = -1;
        children >> child;
        return child;
    }
};

}  // namespace

// Stopped by a signal, or by Ctrl+Z typed at the prompt (0 below).
TEST_F(InShell, StopAndContinueNeverShowAPassword) {
    for (const int stop : {SIGTSTP, SIGSTOP, 0}) {
        SCOPED_TRACE(stop);
        start_shell();
        send_keys(session_, std::string(VARDEKO_BINARY) + "\r");
        ASSERT_TRUE(expect(session_, PROMPT));
        send_keys(session_, "sec");
        ASSERT_TRUE(expect(session_, ERASE + PROMPT + "***"));
        const pid_t vardeko = shell_child();
        ASSERT_GT(vardeko, 0);
        if (stop == 0) {
            send_keys(session_, "\x1a");
        } else {
            kill(vardeko, stop);
        }
        ASSERT_TRUE(expect(session_, "Stopped"));
        ASSERT_TRUE(expect(session_, "$ "));
        send_keys(session_, "fg\r");
        // Drawn again after the shell's lines, with what was typed so far.
        ASSERT_TRUE(expect(session_, ERASE + PROMPT + "***"));
        EXPECT_EQ(modes().c_lflag & ECHO, 0u);
        send_keys(session_, "ret\r");
        ASSERT_TRUE(expect(session_, "For verification, please re-enter the password\r\n" + PROMPT));
        send_keys(session_, "secret\r");
        ASSERT_TRUE(expect(session_, "Created master password!\r\n"));
        ASSERT_TRUE(expect(session_, "Enter Command: "));
        send_keys(session_, "exit\r");
        ASSERT_TRUE(expect(session_, "$ "));
        EXPECT_THAT(session_.screen, Not(HasSubstr("sec")));
        EXPECT_THAT(session_.screen, Not(HasSubstr("ret\r")));
        end_session(session_);
    }
}


// The modes vardeko puts back are the ones the terminal had just before it
// took the keys again: a change the user made at the shell while vardeko
// was stopped (here the interrupt key) stays once it ends. The shell puts
// back modes of its own after a job that was stopped: what vardeko left is
// read in the same job, right after it.
TEST_F(InShell, AfterAStopTheModesPutBackAreTheShellsOfThen) {
    start_shell();
    send_keys(session_, "(" + std::string(VARDEKO_BINARY) + "; stty -a | grep -o 'intr = [^;]*')\r");
    ASSERT_TRUE(expect(session_, PROMPT));
    // The whole job, as the terminal's stop key does for one that is not
    // reading keys raw: vardeko first, and once it has given the terminal
    // back and stopped, the subshell, whose stop the shell reports.
    const pid_t job = shell_child();
    ASSERT_GT(job, 0);
    pid_t vardeko = -1;
    std::ifstream(("/proc/" + std::to_string(job) + "/task/" + std::to_string(job) + "/children").c_str()) >>
        vardeko;
    ASSERT_GT(vardeko, 0);
    kill(vardeko, SIGTSTP);
    const auto stopped = [vardeko] {
        std::ifstream stat("/proc/" + std::to_string(vardeko) + "/stat");
        std::string pid, name, state;
        stat >> pid >> name >> state;
        return state == "T";
    };
    for (int wait = 0; wait < 500 && !stopped(); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(stopped());
    kill(job, SIGTSTP);
    ASSERT_TRUE(expect(session_, "Stopped"));
    ASSERT_TRUE(expect(session_, "$ "));
    send_keys(session_, "stty intr ^G\r");
    ASSERT_TRUE(expect(session_, "$ "));
    send_keys(session_, "fg\r");
    ASSERT_TRUE(expect(session_, ERASE + PROMPT));
    send_keys(session_, "\x03");
    EXPECT_THAT(expect(session_, "$ "), Optional(HasSubstr("intr = ^G")));
}
