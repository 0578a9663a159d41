#pragma once

// A real X server (Xvfb) for a test of its own, the clipboard tools, and
// the processes vardeko leaves to clear the clipboard.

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

namespace x11_clipboard {

using namespace vardeko;

const Database VAULT = {{"bank", "s3cr3t pass!"}, {"empty", ""}, {"mail", "m4il pass"}};

// A process can end while its files under /proc are read, and the read
// then fails (the library throws for it); such a process has nothing left
// to say.
inline std::string contents_of(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    try {
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        return "";
    }
}

// Whether `environment`, as /proc gives it (each entry ended by '\0'),
// holds `entry`.
inline bool holds_entry(const std::string& environment, const std::string& entry) {
    for (std::size_t at = 0; at < environment.size();) {
        const std::size_t end = environment.find('\0', at);
        if (environment.compare(at, end - at, entry) == 0) {
            return true;
        }
        at = end == std::string::npos ? end : end + 1;
    }
    return false;
}

inline bool is_clearer(const std::string& arguments) {
    return arguments.find(std::string(CLEARER_ARGUMENT) + '\0') != std::string::npos;
}

// Whether `pid` is blocked in a timed sleep, as /proc tells. A clearer's
// first is the wait for its delay.
inline bool sleeping(pid_t pid) {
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
inline std::map<int, std::string> descriptors_of(pid_t pid) {
    std::map<int, std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        found[std::stoi(entry.path().filename().string())] = std::filesystem::read_symlink(entry.path(), error);
    }
    EXPECT_FALSE(error) << "the descriptors of " << pid << ": " << error.message();
    return found;
}

inline std::string find_program(const std::string& name) {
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

}  // namespace x11_clipboard
