// `get` against a real X server (Xvfb) and the real clipboard tools.

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <system_error>
#include <thread>

#include "platform/clipboard.h"
#include "platform/files.h"
#include "platform/system.h"
#include "pty_session.h"
#include "temp_directory.h"
#include "vault/vault_file.h"

using namespace vardeko;

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Optional;

namespace {

const Database VAULT = {{"bank", "s3cr3t pass!"}, {"empty", ""}, {"mail", "m4il pass"}};

// A process can end while its files under /proc are read, and the read
// then fails (the library throws for it); such a process has nothing left
// to say.
std::string contents_of(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    try {
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        return "";
    }
}

// Whether `environment`, as /proc gives it (each entry ended by '\0'),
// holds `entry`.
bool holds_entry(const std::string& environment, const std::string& entry) {
    for (std::size_t at = 0; at < environment.size();) {
        const std::size_t end = environment.find('\0', at);
        if (environment.compare(at, end - at, entry) == 0) {
            return true;
        }
        at = end == std::string::npos ? end : end + 1;
    }
    return false;
}

bool is_clearer(const std::string& arguments) {
    return arguments.find(std::string(CLEARER_ARGUMENT) + '\0') != std::string::npos;
}

// Whether `pid` is blocked in a timed sleep, as /proc tells. A clearer's
// first is the wait for its delay.
bool sleeping(pid_t pid) {
    long call = -1;
    if (!(std::istringstream(contents_of("/proc/" + std::to_string(pid) + "/syscall")) >> call)) {
        return false;
    }
#ifdef SYS_nanosleep
    if (call == SYS_nanosleep) {
        return true;
    }
#endif
    return call == SYS_clock_nanosleep;
}

// What each open descriptor of `pid` points at, by its number.
std::map<int, std::string> descriptors_of(pid_t pid) {
    std::map<int, std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        found[std::stoi(entry.path().filename().string())] = std::filesystem::read_symlink(entry.path(), error);
    }
    EXPECT_FALSE(error) << "the descriptors of " << pid << ": " << error.message();
    return found;
}

std::string find_program(const std::string& name) {
    for (const char* directory : {"/usr/bin", "/bin", "/usr/local/bin"}) {
        const std::string candidate = std::string(directory) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return "";
}

// The status of timeout(1) when it has ended the command.
const int TIMED_OUT = 124;

class X11Clipboard : public InTempDirectory {
protected:
    void SetUp() override {
        InTempDirectory::SetUp();
        const std::string xvfb = find_program("Xvfb");
        if (xvfb.empty() || find_program("xclip").empty() || find_program("xsel").empty()) {
            if (std::getenv("VARDEKO_REQUIRE_TOOLS") != nullptr) {
                FAIL() << "Xvfb, xclip and xsel are needed";
            }
            GTEST_SKIP() << "Xvfb, xclip and xsel are not installed";
        }
        int display_pipe[2];
        ASSERT_EQ(pipe(display_pipe), 0);
        server_ = fork();
        ASSERT_GE(server_, 0);
        if (server_ == 0) {
            close(display_pipe[0]);
            const int null_fd = open("/dev/null", O_RDWR);
            dup2(null_fd, STDIN_FILENO);
            dup2(null_fd, STDOUT_FILENO);
            dup2(null_fd, STDERR_FILENO);
            const std::string fd = std::to_string(display_pipe[1]);
            execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "640x480x24",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(display_pipe[1]);
        std::string number;
        char digit;
        while (read(display_pipe[0], &digit, 1) == 1 && digit != '\n') {
            number.push_back(digit);
        }
        close(display_pipe[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        display_ = "DISPLAY=:" + number;
        ASSERT_TRUE(save_database(vault_, "mp", VAULT).ok());
    }

    void TearDown() override {
        end_session(session_);
        // Clearings still waiting are this test's own.
        for (const pid_t clearer : clearers()) {
            kill(clearer, SIGKILL);
        }
        if (server_ > 0) {
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
        }
        InTempDirectory::TearDown();
    }

    void start(const std::vector<std::string>& environment, const std::vector<std::string>& arguments = {},
               const std::string& program = VARDEKO_BINARY) {
        session_ = PtySession{};
        ASSERT_TRUE(start_session(session_, program, directory_.string(), environment, arguments));
        ASSERT_TRUE(expect(session_, "Enter password: "));
        send_keys(session_, "mp\r");
        ASSERT_TRUE(expect(session_, "Enter Command: "));
    }

    std::optional<std::string> get(const std::string& key) {
        send_keys(session_, "get " + key + "\r");
        return expect(session_, "Enter Command: ");
    }

    // Empty also when nothing owns the clipboard (as after xsel --clear).
    // An owner that ends while it is asked never answers, and the paste
    // would wait for it forever: it is given up after a while, with a text
    // that no test awaits.
    std::string clipboard() {
        const Finished pasted = run_without_terminal(
            {find_program("timeout"), "10", find_program("xclip"), "-o", "-selection", "clipboard"}, {display_});
        if (pasted.status == TIMED_OUT) {
            return "(no answer from the clipboard's owner)";
        }
        return pasted.status == 0 ? pasted.output : "";
    }

    // As another program copies. The tool stays to serve the copy, so it
    // must not hold the pipe that run_without_terminal reads to its end.
    void copy_elsewhere(const std::string& text) {
        run_without_terminal({"/bin/sh", "-c", "printf %s \"$0\" | \"$1\" -selection clipboard >/dev/null 2>&1", text,
                              find_program("xclip")},
                             {display_});
    }

    // Waits until `done` holds. The deadline is a guard, not a
    // measurement: it only ends a test whose awaited event never comes,
    // and says which it was. Each look may run a tool, so the bound is a
    // time rather than a count of looks.
    static ::testing::AssertionResult eventually(const std::string& awaited, const std::function<bool()>& done) {
        const auto limit = std::chrono::seconds(30);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return ::testing::AssertionFailure() << "waited " << limit.count() << " s for " << awaited;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return ::testing::AssertionSuccess();
    }

    // A tool's copy reaches the X server only from the process it leaves
    // to serve it, which may run after the tool has returned (and vardeko
    // has said it copied).
    ::testing::AssertionResult clipboard_comes_to_hold(const std::string& text) {
        ::testing::AssertionResult held =
            eventually("the clipboard to hold \"" + text + "\"", [&] { return clipboard() == text; });
        return held ? held : held << "; it holds \"" << clipboard() << "\"";
    }

    // The PATH of every vardeko this test starts: in the test's own
    // directory, so it also tells this test's processes from others'.
    std::string own_path() const { return "PATH=" + (directory_ / "bin").string(); }

    // A PATH that offers only the named tools.
    std::string path_with(const std::vector<std::string>& tools) {
        const std::filesystem::path bin = directory_ / "bin";
        std::filesystem::create_directories(bin);
        for (const std::string& tool : tools) {
            std::filesystem::create_symlink(find_program(tool), bin / tool);
        }
        return own_path();
    }

    // The processes of this test's vardeko (itself, the tools it runs and
    // the clearers it leaves) whose arguments, each ended by '\0', are
    // `wanted`: those with this test's display and PATH. The display alone
    // does not tell them: the terminal's clipboard tests name a display
    // that needs no server, and a display's number is free again once its
    // server has ended, while a clearer left with it may still wait.
    // Counting those, or killing them, broke other tests.
    std::vector<pid_t> processes(const std::function<bool(const std::string&)>& wanted) const {
        std::vector<pid_t> found;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos ||
                !wanted(contents_of(entry.path() / "cmdline"))) {
                continue;
            }
            const std::string environment = contents_of(entry.path() / "environ");
            if (holds_entry(environment, display_) && holds_entry(environment, own_path())) {
                found.push_back(std::stoi(name));
            }
        }
        return found;
    }

    // The processes that wait to clear the clipboard.
    std::vector<pid_t> clearers() const { return processes(is_clearer); }

    pid_t server_ = -1;
    std::string display_;
    PtySession session_;
};

}  // namespace

TEST_F(X11Clipboard, PastesExactlyThePasswordAlsoAfterVardekoHasEnded) {
    for (const std::string tool : {"xclip", "xsel"}) {
        SCOPED_TRACE(tool);
        start({path_with({tool}), display_, "HOME=" + directory_.string()});
        EXPECT_THAT(get("bank"), Optional(std::string("get bank\r\n(Get) Enter Key: bank\r\nPassword <bank> copied to "
                                                      "clipboard\r\nThe clipboard will be cleared in 45 seconds\r\n"
                                                      "Enter Command: ")));
        EXPECT_EQ(clipboard(), "s3cr3t pass!");
        send_keys(session_, "exit\r");
        EXPECT_EQ(wait_for_exit(session_), 0);
        EXPECT_EQ(clipboard(), "s3cr3t pass!");
        EXPECT_THAT(session_.screen, Not(HasSubstr("s3cr3t")));
        end_session(session_);
        std::filesystem::remove_all(directory_ / "bin");
    }
}

TEST_F(X11Clipboard, ThePasswordLeavesTheClipboardByItselfAlsoAfterVardekoHasEnded) {
    for (const std::string tool : {"xclip", "xsel"}) {
        SCOPED_TRACE(tool);
        start({path_with({tool}), display_, "HOME=" + directory_.string()}, {"--clear-after", "1"});
        EXPECT_THAT(get("bank"), Optional(HasSubstr("Password <bank> copied to clipboard\r\n"
                                                    "The clipboard will be cleared in 1 second\r\n")));
        EXPECT_EQ(clipboard(), "s3cr3t pass!");
        send_keys(session_, "exit\r");
        EXPECT_EQ(wait_for_exit(session_), 0);
        EXPECT_TRUE(eventually("the clipboard to be emptied", [this] { return clipboard().empty(); }));
        EXPECT_TRUE(eventually("no clearer to be left", [this] { return clearers().empty(); }));
        EXPECT_EQ(clipboard(), "");
        end_session(session_);
        std::filesystem::remove_all(directory_ / "bin");
    }
}

TEST_F(X11Clipboard, WhatWasCopiedSinceStays) {
    start({path_with({"xclip"}), display_}, {"--clear-after", "2"});
    ASSERT_THAT(get("bank"), Optional(HasSubstr("copied to clipboard")));
    // Held from early in its delay, which need only outlast finding it,
    // until the other copy is on the clipboard: it looks only then, however
    // long that copy takes.
    const std::vector<pid_t> clearer = clearers();
    ASSERT_EQ(clearer.size(), 1u);
    Stopped held(clearer[0]);
    ASSERT_TRUE(clipboard_comes_to_hold("s3cr3t pass!"));
    // As long as the password: a clearer that compared lengths alone would
    // clear it.
    const std::string other = "copied by me";
    ASSERT_EQ(other.size(), VAULT.find("bank")->size());
    copy_elsewhere(other);
    ASSERT_TRUE(clipboard_comes_to_hold(other));
    held.release();
    EXPECT_TRUE(eventually("no clearer to be left", [this] { return clearers().empty(); }));
    EXPECT_EQ(clipboard(), other);
}

TEST_F(X11Clipboard, ASecondGetReplacesTheFirstsClearing) {
    start({path_with({"xclip"}), display_}, {"--clear-after", "2"});
    ASSERT_THAT(get("bank"), Optional(HasSubstr("copied to clipboard")));
    ASSERT_TRUE(eventually("one clearer", [this] { return clearers().size() == 1; }));
    const std::vector<pid_t> first = clearers();
    // The same password again: only a clearing that is called off cannot
    // remove it early.
    ASSERT_THAT(get("bank"), Optional(HasSubstr("copied to clipboard")));
    EXPECT_TRUE(eventually("the first clearer to end", [&first] { return kill(first[0], 0) != 0; }));
    ASSERT_TRUE(eventually("one clearer", [this] { return clearers().size() == 1; }));
    EXPECT_EQ(clipboard(), "s3cr3t pass!");
    ASSERT_THAT(get("mail"), Optional(HasSubstr("copied to clipboard")));
    EXPECT_TRUE(eventually("one clearer", [this] { return clearers().size() == 1; }));
    EXPECT_EQ(clipboard(), "m4il pass");
    EXPECT_TRUE(eventually("the clipboard to be emptied", [this] { return clipboard().empty(); }));
}

// An upgrade or rebuild replaces the program file while vardeko runs: the
// clearing still starts, from the file vardeko was started from.
TEST_F(X11Clipboard, TheClipboardIsClearedAlsoAfterTheProgramFileWasReplaced) {
    const std::string copy = at("vardeko-copy");
    std::filesystem::copy_file(VARDEKO_BINARY, copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    start({path_with({"xclip"}), display_}, {"--clear-after", "1"}, copy);
    write_file("replacement", "#!/bin/sh\nexit 1\n");
    std::filesystem::rename(at("replacement"), copy);
    EXPECT_THAT(get("bank"), Optional(HasSubstr("The clipboard will be cleared in 1 second\r\n")));
    EXPECT_TRUE(eventually("the clipboard to be emptied", [this] { return clipboard().empty(); }));
}

// Dispositions a launcher left behind: SIGCHLD ignored (children vanish
// unwaited), SIGTERM ignored (inherited by the clearer, which the next get
// must still be able to call off).
TEST_F(X11Clipboard, SignalsIgnoredByTheStarterChangeNothing) {
    start({path_with({"xclip"}), display_}, {"-c", "trap '' CHLD TERM; exec \"$0\" --clear-after 3600", VARDEKO_BINARY},
          "/bin/sh");
    EXPECT_THAT(get("bank"), Optional(HasSubstr("Password <bank> copied to clipboard\r\n"
                                                "The clipboard will be cleared in 3600 seconds\r\n")));
    EXPECT_EQ(clipboard(), "s3cr3t pass!");
    ASSERT_TRUE(eventually("one clearer", [this] { return clearers().size() == 1; }));
    const pid_t first = clearers()[0];
    // A stopped clearer cannot hold the next get up either.
    kill(first, SIGSTOP);
    EXPECT_THAT(get("mail"), Optional(HasSubstr("Password <mail> copied to clipboard\r\n")));
    EXPECT_TRUE(eventually("the first clearer to end", [first] { return kill(first, 0) != 0; }));
    EXPECT_EQ(clipboard(), "m4il pass");
}

// A clearer that has done its work is reaped while vardeko runs on.
TEST_F(X11Clipboard, AFinishedClearerLeavesNoProcessBehind) {
    start({path_with({"xclip"}), display_}, {"--clear-after", "1"});
    ASSERT_THAT(get("bank"), Optional(HasSubstr("copied to clipboard")));
    ASSERT_TRUE(eventually("one clearer", [this] { return clearers().size() == 1; }));
    const pid_t clearer = clearers()[0];
    EXPECT_TRUE(eventually("the clipboard to be emptied", [this] { return clipboard().empty(); }));
    EXPECT_TRUE(eventually("the clearer to be reaped",
                           [clearer] { return !std::filesystem::exists("/proc/" + std::to_string(clearer)); }));
    EXPECT_EQ(kill(session_.pid, 0), 0);
}

// gen puts a new password of the asked length and alphabet on the real
// clipboard and in the vault, and nowhere on the screen.
TEST_F(X11Clipboard, GenCopiesANewPasswordThatTheVaultHoldsToo) {
    start({path_with({"xclip"}), display_});
    send_keys(session_, "gen first 20\r");
    ASSERT_TRUE(
        expect(session_, "Password has been generated for: first\r\n20 characters, 130 bits\r\nPassword <first> "
                         "copied to clipboard\r\n"));
    const std::string first = clipboard();
    send_keys(session_, "gen second 16a\r");
    ASSERT_TRUE(expect(session_, "Password <second> copied to clipboard\r\n"));
    const std::string second = clipboard();
    send_keys(session_, "gen third\rwords 5\r");
    ASSERT_TRUE(expect(session_, "Password has been generated for: third\r\n5 words, 64 bits\r\nPassword <third> "
                                 "copied to clipboard\r\n"));
    const std::string third = clipboard();
    EXPECT_GE(std::count(third.begin(), third.end(), '-'), 4) << third;
    EXPECT_TRUE(std::all_of(third.begin(), third.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; }))
        << third;
    send_keys(session_, "save\r");
    ASSERT_TRUE(expect(session_, "Save successful: true\r\n"));
    EXPECT_EQ(first.size(), 20u);
    EXPECT_EQ(second.size(), 16u);
    EXPECT_EQ(first.find_first_of(" :,"), std::string::npos);
    EXPECT_TRUE(
        std::all_of(second.begin(), second.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }));
    EXPECT_NE(first.substr(0, 16), second);
    VaultFile file = load_database(vault_);
    Database saved;
    ASSERT_EQ(unlock_database("mp", file.contents, saved), LoadResult::Loaded);
    EXPECT_EQ(saved.find("first"), std::optional<std::string_view>(first));
    EXPECT_EQ(saved.find("second"), std::optional<std::string_view>(second));
    EXPECT_EQ(saved.find("third"), std::optional<std::string_view>(third));
    EXPECT_THAT(session_.screen, Not(HasSubstr(first)));
    EXPECT_THAT(session_.screen, Not(HasSubstr(second)));
    EXPECT_THAT(session_.screen, Not(HasSubstr(third)));
}

TEST_F(X11Clipboard, EmptyPasswordEmptiesTheClipboardAndMissingKeysLeaveIt) {
    start({path_with({"xclip"}), display_});
    ASSERT_THAT(get("bank"), Optional(HasSubstr("copied to clipboard")));
    EXPECT_THAT(get("Bank"), Optional(HasSubstr("Key <Bank> does not exist\r\n")));
    EXPECT_EQ(clipboard(), "s3cr3t pass!");
    EXPECT_THAT(get("empty"), Optional(HasSubstr("Password <empty> copied to clipboard\r\n")));
    EXPECT_EQ(clipboard(), "");
}

// With the desktop's clipboard alone: the terminal's would take the first
// two otherwise.
TEST_F(X11Clipboard, SaysWhatIsMissingWhenNothingCanBeCopied) {
    struct Case {
        std::vector<std::string> environment;
        std::string line;
    };
    const Case cases[] = {
        {{path_with({"xclip"})},
         "Password <bank> was not copied: no graphical session to hold a clipboard (neither DISPLAY nor "
         "WAYLAND_DISPLAY is set)\r\n"},
        {{"PATH=/nonexistent", display_},
         "Password <bank> was not copied: no clipboard tool found; install wl-clipboard (Wayland) or xclip or xsel "
         "(X11)\r\n"},
        {{path_with({}), "DISPLAY=:999"}, "Password <bank> was not copied: the clipboard tool xclip failed\r\n"},
    };
    for (const Case& c : cases) {
        start(c.environment, {"--clipboard", "system"});
        EXPECT_THAT(get("bank"), Optional(HasSubstr(c.line)));
        end_session(session_);
    }
}

// A script hands over the master password on a descriptor of a file it has
// removed: the tool that goes on serving the copy and the clearing process,
// both outliving vardeko, must not be able to read it from there.
TEST_F(X11Clipboard, NoChildHoldsTheDescriptorThePasswordCameOn) {
    write_file("pw", "mp\n");
    session_ = PtySession{};
    ASSERT_TRUE(start_session(session_, "/bin/sh", directory_.string(), {path_with({"xclip"}), display_},
                              {"-c", "exec 3<pw; /bin/rm pw; exec \"$0\" --password-fd 3 --clear-after 3600 get bank",
                               VARDEKO_BINARY}));
    EXPECT_EQ(wait_for_exit(session_), 0) << session_.screen;
    ASSERT_TRUE(clipboard_comes_to_hold("s3cr3t pass!"));
    ASSERT_TRUE(eventually("one clearer", [this] { return clearers().size() == 1; }));
    const std::vector<pid_t> tools =
        processes([](const std::string& arguments) { return arguments.starts_with(std::string("xclip") + '\0'); });
    ASSERT_EQ(tools.size(), 1u);
    // The tool's own connection to the X server comes after the three.
    for (const auto& [descriptor, target] : descriptors_of(tools[0])) {
        EXPECT_THAT(target, Not(HasSubstr(at("pw")))) << "xclip's descriptor " << descriptor;
        EXPECT_TRUE(descriptor <= 2 || target.starts_with("socket:")) << descriptor << " " << target;
    }
    if (geteuid() != 0) {
        GTEST_SKIP() << "the clearing process is not dumpable: only root may list its descriptors";
    }
    // Listed once it waits out its delay: while it starts, the loader opens
    // the program's libraries one at a time.
    const pid_t clearer = clearers()[0];
    ASSERT_TRUE(eventually("the clearer to wait out its delay", [clearer] { return sleeping(clearer); }));
    std::vector<int> held;
    for (const auto& [descriptor, target] : descriptors_of(clearer)) {
        held.push_back(descriptor);
    }
    EXPECT_EQ(held, (std::vector<int>{0, 1, 2}));
}
