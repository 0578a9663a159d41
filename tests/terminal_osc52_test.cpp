// The terminal's clipboard (OSC 52) through the built program: the bytes
// that reach the terminal, and their clearing after vardeko has ended.

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clipboard.h"
#include "terminal_session.h"

using namespace vardeko;
using namespace terminal;

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Optional;

namespace {

const std::string TMUX = "/usr/bin/tmux";
const Database VAULT = {{"bank", "s3cr3t pass!"}, {"mail", "m4il"}};
// base64 of bank's password.
const std::string BANK_BASE64 = "czNjcjN0IHBhc3Mh";
const std::string SENT = "Password <bank> sent to the terminal's clipboard (OSC 52); the terminal must allow it\r\n";

// The clearer that the vardeko `parent` has started; -1 when it has none.
pid_t clearer_started_by(pid_t parent) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::string stat;
        std::getline(std::ifstream(entry.path() / "stat"), stat);
        // After the command's name, which may hold spaces and parentheses.
        const std::size_t name_end = stat.rfind(')');
        char state = 0;
        pid_t parent_of = -1;
        if (name_end == std::string::npos || !(std::istringstream(stat.substr(name_end + 1)) >> state >> parent_of) ||
            parent_of != parent) {
            continue;
        }
        std::string arguments;
        std::getline(std::ifstream(entry.path() / "cmdline"), arguments);
        if (arguments.find(std::string(CLEARER_ARGUMENT) + '\0') != std::string::npos) {
            return std::stoi(name);
        }
    }
    return -1;
}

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
// vardeko that has ended, sends a blank through the same terminal; inside a
// tmux that cannot be asked, both are wrapped for its passthrough. A desktop
// without a clipboard tool counts as none.
TEST_F(TerminalClipboard, SentWhereNoDesktopClipboardIsAndClearedAfterVardekoHasEnded) {
    struct Case {
        std::vector<std::string> environment;
        std::string copy;
        std::string clear;
    };
    const Case cases[] = {
        {{}, "\x1b]52;c;" + BANK_BASE64 + "\a", "\x1b]52;c;IA==\a"},
        {{"DISPLAY=:0", "WAYLAND_DISPLAY=wayland-0"}, "\x1b]52;c;" + BANK_BASE64 + "\a", "\x1b]52;c;IA==\a"},
        {{"TMUX=/tmp/tmux-0/default,1,0"}, "\x1bPtmux;\x1b\x1b]52;c;" + BANK_BASE64 + "\a\x1b\\",
         "\x1bPtmux;\x1b\x1b]52;c;IA==\a\x1b\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.environment));
        start_with(c.environment, {"--clear-after", "2"});
        command("get bank");
        EXPECT_TRUE(expect(session_, "(Get) Enter Key: bank\r\n" + c.copy + SENT +
                                         "The clipboard will be cleared in 2 seconds\r\n"));
        // Held until vardeko has ended and all it wrote has been read, so
        // that a blank after that can only be the clearer's, however long
        // vardeko takes to end.
        const pid_t clearer = clearer_started_by(session_.pid);
        ASSERT_GT(clearer, 0) << "vardeko started no clearer";
        Stopped held(clearer);
        command("exit");
        EXPECT_EQ(wait_for_exit(session_), 0);
        held.release();
        EXPECT_TRUE(expect(session_, c.clear));
        EXPECT_GE(session_.matched, session_.ended + c.clear.size());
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
    if (access(TMUX.c_str(), X_OK) != 0) {
        if (std::getenv("VARDEKO_REQUIRE_TOOLS") != nullptr) {
            FAIL() << "tmux is needed";
        }
        GTEST_SKIP() << "tmux is not installed";
    }
    write_file("tmux.conf", "set -g allow-passthrough on\nset -g set-clipboard off\n");
    const std::string socket = at("sock");
    session_ = PtySession{};
    ASSERT_TRUE(start_session(session_, TMUX, directory_.string(),
                              {"PATH=/usr/bin:/bin", "TERM=xterm", "LC_ALL=C", "HOME=" + directory_.string()},
                              {"-S", socket, "-f", at("tmux.conf"), "new-session", "-x", "100", "-y", "24",
                               std::string(VARDEKO_BINARY) + " --clear-after 1"}));
    ASSERT_TRUE(expect(session_, PROMPT));
    send_keys(session_, "mp\r");
    ASSERT_TRUE(expect(session_, "Enter Command: "));
    send_keys(session_, "get bank\r");
    EXPECT_TRUE(expect(session_, "\x1b]52;c;" + BANK_BASE64 + "\a"));
    EXPECT_TRUE(expect(session_, "\x1b]52;c;IA==\a"));
    run_without_terminal({TMUX, "-S", socket, "kill-server"}, {"PATH=/usr/bin:/bin"});
}

namespace {

// vardeko in a real, detached tmux, seen as a person sees it, and tmux's
// paste buffers, where a password that went to tmux itself stays.
class InTmux : public InTempDirectory {
protected:
    void SetUp() override {
        InTempDirectory::SetUp();
        if (access(TMUX.c_str(), X_OK) != 0) {
            if (std::getenv("VARDEKO_REQUIRE_TOOLS") != nullptr) {
                FAIL() << "tmux is needed";
            }
            GTEST_SKIP() << "tmux is not installed";
        }
        ASSERT_TRUE(save_database(vault_, "mp", VAULT).ok());
    }

    void TearDown() override {
        if (!socket_.empty()) {
            tmux({"kill-server"});
        }
        InTempDirectory::TearDown();
    }

    // tmux with each of `settings` set globally, running `command` in its
    // one pane.
    void start(const std::vector<std::string>& settings, const std::string& command) {
        std::string configuration;
        for (const std::string& setting : settings) {
            configuration += "set -g " + setting + "\n";
        }
        write_file("tmux.conf", configuration);
        socket_ = at("sock");
        const Finished started = run_without_terminal({TMUX, "-S", socket_, "-f", at("tmux.conf"), "new-session", "-d",
                                                       "-x", "100", "-y", "30", "-c", directory_.string(), command},
                                                      environment());
        ASSERT_EQ(started.status, 0) << started.output;
    }

    // vardeko there, unlocked.
    void start_vardeko(const std::vector<std::string>& settings, const std::string& prefix = "") {
        start(settings, prefix + VARDEKO_BINARY + " --clear-after 2");
        ASSERT_TRUE(screen_shows(PROMPT));
        type("mp");
        ASSERT_TRUE(screen_shows("Enter Command: "));
    }

    std::vector<std::string> environment() const {
        return {"PATH=/usr/bin:/bin", "TERM=xterm", "LC_ALL=C", "HOME=" + directory_.string(), "SHELL=/bin/sh"};
    }

    std::string tmux(const std::vector<std::string>& arguments) const {
        std::vector<std::string> full = {TMUX, "-S", socket_};
        full.insert(full.end(), arguments.begin(), arguments.end());
        return run_without_terminal(full, environment()).output;
    }

    void type(const std::string& line) const {
        tmux({"send-keys", "-l", line});
        tmux({"send-keys", "Enter"});
    }

    // Waits, as a guard and not a measurement, until `done` holds; each
    // look runs tmux, so the bound is a time rather than a count of looks.
    static bool eventually(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // The screen with its wrapped lines joined.
    bool screen_shows(const std::string& text) const {
        return eventually([&] {
            return tmux({"capture-pane", "-p", "-J", "-S", "-100"}).find(text) != std::string::npos;
        });
    }

    // What each of tmux's paste buffers holds.
    std::vector<std::string> buffers() const {
        std::vector<std::string> held;
        std::istringstream names(tmux({"list-buffers", "-F", "#{buffer_name}"}));
        for (std::string name; std::getline(names, name);) {
            held.push_back(tmux({"show-buffer", "-b", name}));
        }
        return held;
    }

    std::string socket_;
};

}  // namespace

// From a tmux pane whose TMUX did not come along (SSH, sudo) vardeko cannot
// tell that tmux is in between; a tmux that takes the sequence itself must
// take the clearing too, which an empty payload is not.
TEST_F(InTmux, TheClearingReachesATmuxThatVardekoDoesNotKnowOf) {
    start_vardeko({"set-clipboard on"}, "/usr/bin/env -u TMUX ");
    type("get bank");
    ASSERT_TRUE(screen_shows("The clipboard will be cleared in 2 seconds"));
    EXPECT_EQ(tmux({"show-buffer"}), "s3cr3t pass!");
    EXPECT_TRUE(eventually([this] { return tmux({"show-buffer"}) == " "; }));
}

// With passthrough off the wrapped sequence goes nowhere: vardeko asks tmux
// and hands the plain one to tmux itself. The clearing leaves no buffer
// holding the password, but leaves the user's own, also one as long as it.
TEST_F(InTmux, TmuxKeepsNoBufferOfThePasswordAfterTheClearing) {
    start_vardeko({"set-clipboard on", "allow-passthrough off"});
    tmux({"set-buffer", "mine"});
    type("get bank");
    ASSERT_TRUE(screen_shows(SENT.substr(0, SENT.size() - 2) + "\nThe clipboard will be cleared in 2 seconds"));
    EXPECT_EQ(tmux({"show-buffer"}), "s3cr3t pass!");
    tmux({"set-buffer", "copied by me"});
    // The blank and the deletion come one after the other: wait for both.
    const std::vector<std::string> cleared = {" ", "copied by me", "mine"};
    EXPECT_TRUE(eventually([&] {
        std::vector<std::string> held = buffers();
        std::sort(held.begin(), held.end());
        return held == cleared;
    })) << ::testing::PrintToString(buffers());
}

// A tmux that takes the sequence neither way gets nothing, and vardeko says
// why instead of claiming it was sent; gen then files nothing.
TEST_F(InTmux, SaysWhyWhenTmuxTakesTheSequenceNeitherWay) {
    const std::string why = "tmux takes no clipboard sequence (OSC 52) from programs here: its set-clipboard is not "
                            "on and its allow-passthrough is off (set -g allow-passthrough on, or set -g "
                            "set-clipboard on)";
    const std::string no_desktop =
        "no graphical session to hold a clipboard (neither DISPLAY nor WAYLAND_DISPLAY is set), and ";
    start_vardeko({"set-clipboard external", "allow-passthrough off"});
    type("get bank");
    EXPECT_TRUE(screen_shows("Password <bank> was not copied: " + no_desktop + why));
    type("gen newsite 20");
    EXPECT_TRUE(screen_shows("No password was generated for <newsite>, since no clipboard can take it: " + no_desktop +
                             why));
    const std::string screen = tmux({"capture-pane", "-p", "-J", "-S", "-100"});
    EXPECT_THAT(screen, Not(HasSubstr("sent to the terminal")));
    EXPECT_THAT(screen, Not(HasSubstr("Password has been generated")));
    EXPECT_THAT(buffers(), ::testing::IsEmpty());
}
