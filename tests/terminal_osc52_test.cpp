// The terminal's clipboard (OSC 52) through the built program: the bytes
// that reach the terminal, and their clearing after vardeko has ended.

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "terminal_session.h"

using namespace vardeko;
using namespace terminal;

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Optional;

namespace {

const Database VAULT = {{"bank", "s3cr3t pass!"}, {"mail", "m4il"}};
// base64 of bank's password.
const std::string BANK_BASE64 = "czNjcjN0IHBhc3Mh";
const std::string SENT = "Password <bank> sent to the terminal's clipboard (OSC 52); the terminal must allow it\r\n";

class TerminalClipboard : public Terminal {
protected:
    void SetUp() override {
        Terminal::SetUp();
        ASSERT_TRUE(save_database(vault_, "mp", VAULT).ok());
        std::filesystem::create_directory(at("bin"));
    }

    void start_with(const std::vector<std::string>& environment, const std::vector<std::string>& arguments) {
        session_ = PtySession{};
        // Only the stand-ins: the machine's own clipboard tools stay out.
        std::vector<std::string> full = {"PATH=" + at("bin"), "TERM=xterm", "LC_ALL=C"};
        full.insert(full.end(), environment.begin(), environment.end());
        ASSERT_TRUE(start_session(session_, VARDEKO_BINARY, directory_.string(), full, arguments));
        unlock("mp");
    }

    // A clipboard tool that only notes that it ran.
    void stand_in(const std::string& name) {
        const std::string path = at("bin/" + name);
        write_file("bin/" + name, "#!/bin/sh\n/bin/cat > /dev/null; echo ran > \"$0.ran\"\n");
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
};

}  // namespace

// The password goes out base64-encoded and the clearer, left behind by a
// vardeko that has ended, sends the empty payload through the same terminal;
// inside tmux both are wrapped for its passthrough. A desktop without a
// clipboard tool counts as none.
TEST_F(TerminalClipboard, SentWhereNoDesktopClipboardIsAndClearedAfterVardekoHasEnded) {
    struct Case {
        std::vector<std::string> environment;
        std::string copy;
        std::string clear;
    };
    const Case cases[] = {
        {{}, "\x1b]52;c;" + BANK_BASE64 + "\a", "\x1b]52;c;\a"},
        {{"DISPLAY=:0", "WAYLAND_DISPLAY=wayland-0"}, "\x1b]52;c;" + BANK_BASE64 + "\a", "\x1b]52;c;\a"},
        {{"TMUX=/tmp/tmux-0/default,1,0"}, "\x1bPtmux;\x1b\x1b]52;c;" + BANK_BASE64 + "\a\x1b\\",
         "\x1bPtmux;\x1b\x1b]52;c;\a\x1b\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.copy);
        start_with(c.environment, {"--clear-after", "2"});
        command("get bank");
        EXPECT_TRUE(expect(session_, "(Get) Enter Key: bank\r\n" + c.copy + SENT +
                                         "The clipboard will be cleared in 2 seconds\r\n"));
        command("exit");
        EXPECT_EQ(wait_for_exit(session_), 0);
        const std::size_t ended_at = session_.screen.size();
        EXPECT_TRUE(expect(session_, c.clear));
        EXPECT_GE(session_.matched, ended_at + c.clear.size());
        EXPECT_THAT(session_.screen, Not(HasSubstr("s3cr3t")));
        end_session(session_);
    }
}

// --clipboard terminal passes over a desktop's tool; --clipboard system
// never writes the sequence, and gen then files nothing where no desktop
// clipboard is.
TEST_F(TerminalClipboard, TheOptionChoosesTheClipboard) {
    stand_in("xclip");
    start_with({"DISPLAY=:0"}, {"--clipboard", "terminal"});
    command("get bank");
    EXPECT_TRUE(expect(session_, "(Get) Enter Key: bank\r\n\x1b]52;c;" + BANK_BASE64 + "\a" + SENT));
    EXPECT_FALSE(std::filesystem::exists(at("bin/xclip.ran")));
    end_session(session_);

    start_with({}, {"--clipboard", "system"});
    command("get bank");
    EXPECT_TRUE(expect(session_, "(Get) Enter Key: bank\r\nPassword <bank> was not copied: no graphical session to hold a "
                                 "clipboard (neither DISPLAY nor WAYLAND_DISPLAY is set)\r\n"));
    command("gen bank 20");
    ASSERT_TRUE(expect(session_, "do you want to reset?: "));
    send_keys(session_, "y\r");
    EXPECT_TRUE(expect(session_, GEN_LENGTH + "20\r\nNo password was generated for <bank>, since no clipboard can "
                                 "take it: no graphical session to hold a clipboard (neither DISPLAY nor "
                                 "WAYLAND_DISPLAY is set)\r\n"));
    command("save");
    command("exit");
    EXPECT_EQ(wait_for_exit(session_), 0) << session_.screen;
    EXPECT_THAT(session_.screen, Not(HasSubstr("\x1b]52")));
    EXPECT_EQ(contents_of(vault_, "mp"), VAULT);
}

// Over SSH with standard output sent elsewhere, no clipboard can take a
// password: gen says so and files nothing.
TEST_F(TerminalClipboard, GenFilesNothingWhenStandardOutputIsNotATerminal) {
    session_ = PtySession{};
    ASSERT_TRUE(start_session(session_, "/bin/sh", directory_.string(), ENVIRONMENT,
                              {"-c", "exec \"$0\" > out.txt", VARDEKO_BINARY}));
    const auto output_holds = [this](const std::string& text) {
        for (int tries = 0; tries < 1000; ++tries) {
            if (std::string(read_file("out.txt")).find(text) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    ASSERT_TRUE(output_holds(PROMPT));
    send_keys(session_, "mp\r");
    ASSERT_TRUE(output_holds("Enter Command: "));
    send_keys(session_, "gen newsite 20\rsave\rexit\r");
    EXPECT_EQ(wait_for_exit(session_), 0);
    EXPECT_THAT(std::string(read_file("out.txt")),
                HasSubstr("No password was generated for <newsite>, since no clipboard can take it: no graphical "
                          "session to hold a clipboard (neither DISPLAY nor WAYLAND_DISPLAY is set), and standard "
                          "output is not a terminal to take it with OSC 52\n"));
    EXPECT_EQ(contents_of(vault_, "mp"), VAULT);
}

// A real tmux with passthrough allowed hands the wrapped sequence on, as the
// plain one, to the terminal it runs in: the copy and then the clearing.
TEST_F(TerminalClipboard, TmuxPassesBothOnToItsTerminal) {
    if (access("/usr/bin/tmux", X_OK) != 0) {
        if (std::getenv("VARDEKO_REQUIRE_TOOLS") != nullptr) {
            FAIL() << "tmux is needed";
        }
        GTEST_SKIP() << "tmux is not installed";
    }
    write_file("tmux.conf", "set -g allow-passthrough on\nset -g set-clipboard off\n");
    const std::string socket = at("sock");
    session_ = PtySession{};
    ASSERT_TRUE(start_session(session_, "/usr/bin/tmux", directory_.string(),
                              {"PATH=/usr/bin:/bin", "TERM=xterm", "LC_ALL=C", "HOME=" + directory_.string()},
                              {"-S", socket, "-f", at("tmux.conf"), "new-session", "-x", "100", "-y", "24",
                               std::string(VARDEKO_BINARY) + " --clear-after 1"}));
    ASSERT_TRUE(expect(session_, PROMPT));
    send_keys(session_, "mp\r");
    ASSERT_TRUE(expect(session_, "Enter Command: "));
    send_keys(session_, "get bank\r");
    EXPECT_TRUE(expect(session_, "\x1b]52;c;" + BANK_BASE64 + "\a"));
    EXPECT_TRUE(expect(session_, "\x1b]52;c;\a"));
    run_without_terminal({"/usr/bin/tmux", "-S", socket, "kill-server"}, {"PATH=/usr/bin:/bin"});
}
