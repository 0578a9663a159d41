// The clipboard tools as vardeko runs them, played by scripts: what they
// are given, and what vardeko does when they fail, hang or print forever.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/clipboard.h"
#include "platform/files.h"
#include "platform/native_system.h"
#include "platform/system.h"
#include "pty_session.h"
#include "temp_directory.h"
#include "vault/vault_file.h"

using namespace vardeko;

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Optional;

namespace {

// Stand-in clipboard tools on a PATH of their own, called in-process.
class ScriptedTool : public InTempDirectory {
protected:
    void SetUp() override {
        InTempDirectory::SetUp();
        for (const char* name : {"PATH", "DISPLAY", "WAYLAND_DISPLAY"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value == nullptr ? std::optional<std::string>() : std::string(value));
        }
        std::filesystem::create_directory(at("bin"));
        setenv("PATH", (directory_ / "bin").c_str(), 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }

    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
        InTempDirectory::TearDown();
    }

    // A copy to the desktop's clipboard, giving the tool `patience`.
    static Result copy_to_clipboard(std::string_view text,
                                    std::chrono::milliseconds patience = CLIPBOARD_PATIENCE) {
        return NativeSystem(patience).copy_to_clipboard(text, ClipboardKind::System);
    }

    void script(const std::string& name, const std::string& body) {
        const std::filesystem::path path = directory_ / "bin" / name;
        write_file(path.string(), "#!/bin/sh\n" + body);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

const std::string RECORDING_TOOL = "/bin/cat > \"$0.stdin\"; echo \"$@\" > \"$0.args\"; /usr/bin/env > \"$0.env\"\n";

}  // namespace

TEST_F(ScriptedTool, WaylandComesFirstAndGetsThePasswordOnlyOnStandardInput) {
    script("wl-copy", RECORDING_TOOL);
    script("xclip", "exit 1\n");
    setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    setenv("DISPLAY", ":0", 1);
    const Result result = copy_to_clipboard("pass word");
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(read_file("bin/wl-copy.stdin"), "pass word");
    EXPECT_EQ(read_file("bin/wl-copy.args"), "\n");
    EXPECT_THAT(read_file("bin/wl-copy.env"), Not(HasSubstr("pass word")));
}

TEST_F(ScriptedTool, ToolThatFailsOrQuitsEarlyIsReported) {
    setenv("DISPLAY", ":0", 1);
    script("xclip", "exit 3\n");
    EXPECT_EQ(copy_to_clipboard("pw").problem, "the clipboard tool xclip failed");
    // Exits without reading a long text: the broken pipe must not end vardeko.
    script("xclip", "exec 0<&-; exit 0\n");
    EXPECT_FALSE(copy_to_clipboard(std::string(1 << 20, 'p')).ok());
}

TEST_F(ScriptedTool, ToolThatNeverAnswersIsEndedAndReported) {
    setenv("DISPLAY", ":0", 1);
    // One that never exits, and one that never reads either.
    script("xclip", "echo $$ > \"$0.pid\"; /bin/cat > /dev/null; exec /bin/sleep 1000\n");
    for (const std::string& text : {std::string("pw"), std::string(1 << 20, 'p')}) {
        SCOPED_TRACE(text.size());
        const Result result = copy_to_clipboard(text, std::chrono::milliseconds(300));
        EXPECT_FALSE(result.ok());
        EXPECT_EQ(result.problem, "the clipboard tool xclip did not answer within 300 ms");
        script("xclip", "echo $$ > \"$0.pid\"; exec /bin/sleep 1000\n");
    }
    // Ended, not left behind.
    const Secret pid = read_file("bin/xclip.pid");
    EXPECT_NE(kill(std::stoi(std::string(pid)), 0), 0);
}

TEST_F(ScriptedTool, ToolsAreNeverTakenFromTheCurrentOrARelativeDirectory) {
    // This test is about the working directory: it works in the test's own.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(directory_);
    struct BackTo {
        std::filesystem::path directory;
        ~BackTo() { std::filesystem::current_path(directory); }
    } back_to{previous};
    setenv("DISPLAY", ":0", 1);
    // The vault's directory, where a stranger's file could wait.
    write_file("xclip", "#!/bin/sh\n/usr/bin/touch ran-from-here\n");
    std::filesystem::permissions(at("xclip"), std::filesystem::perms::owner_all);
    script("xclip", "/usr/bin/touch ran-from-bin\n");
    for (const char* path : {"", ":", "bin", ".:bin", "::bin:./bin"}) {
        SCOPED_TRACE(path);
        setenv("PATH", path, 1);
        EXPECT_EQ(copy_to_clipboard("pw").problem,
                  "no clipboard tool found; install wl-clipboard (Wayland) or xclip or xsel (X11)");
    }
    EXPECT_FALSE(std::filesystem::exists(at("ran-from-here")));
    EXPECT_FALSE(std::filesystem::exists(at("ran-from-bin")));
    setenv("PATH", (directory_ / "bin").c_str(), 1);
    EXPECT_TRUE(copy_to_clipboard("pw").ok());
    EXPECT_TRUE(std::filesystem::exists(at("ran-from-bin")));
}

// The clearer compares what the clipboard holds with the password's length
// and digest: a paste tool that never stops printing is read no further
// than one byte past that length, and the clipboard is left alone.
TEST_F(ScriptedTool, TheClearerReadsNoMoreThanItCanCompare) {
    script("xclip", "if [ \"$1\" = -o ]; then echo $$ > \"$0.pid\"; exec /usr/bin/yes; fi\n"
                    "/bin/cat > /dev/null; echo cleared > \"$0.cleared\"\n");
    // Under a limit on its memory: reading all of it would end the clearer.
    const std::string limit = VARDEKO_SANITIZED ? "" : "ulimit -v 100000; ";
    const Finished clearer = run_without_terminal(
        {"/bin/sh", "-c",
         limit + "printf '8 00112233445566778899aabbccddeeff 1234\\n' | exec \"$0\" --clear-clipboard xclip 0",
         VARDEKO_BINARY},
        {"PATH=" + (directory_ / "bin").string(), "DISPLAY=:0"});
    EXPECT_EQ(clearer.status, 0);
    EXPECT_FALSE(std::filesystem::exists(at("bin/xclip.cleared")));
    const pid_t paste = std::stoi(std::string(read_file("bin/xclip.pid")));
    EXPECT_NE(kill(paste, 0), 0);
}


// The password hint goes with the copy only where the installed wl-copy
// lists it in its help, which is asked once a run.
TEST_F(ScriptedTool, WlCopyMarksThePasswordSensitiveWhereItCan) {
    struct Case {
        std::string help;
        std::string calls;
    };
    const Case cases[] = {
        {"  -o, --paste-once\\n  -s, --sensitive  Hint that the data is sensitive\\n",
         "--help\n--sensitive\n--sensitive\n"},
        {"  -o, --paste-once\\n  -c, --clear\\n", "--help\n\n\n"},
    };
    ASSERT_TRUE(save_database(vault_, "mp", {{"bank", "s3cr3t"}}).ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.calls);
        std::filesystem::remove(at("bin/wl-copy.calls"));
        script("wl-copy", "echo \"$*\" >> \"$0.calls\"\n"
                          "if [ \"$1\" = --help ]; then printf '" + c.help + "'; exit 0; fi\n"
                          "/bin/cat > /dev/null\n");
        PtySession session;
        ASSERT_TRUE(start_session(session, VARDEKO_BINARY, directory_.string(),
                                  {"PATH=" + (directory_ / "bin").string(), "WAYLAND_DISPLAY=wayland-0"},
                                  {"--clear-after", "1"}));
        ASSERT_TRUE(expect(session, "Enter password: "));
        send_keys(session, "mp\rget bank\rget bank\rexit\r");
        EXPECT_EQ(wait_for_exit(session), 0);
        EXPECT_THAT(session.screen, HasSubstr("Password <bank> copied to clipboard\r\n"));
        EXPECT_EQ(std::string(read_file("bin/wl-copy.calls")), c.calls);
        end_session(session);
    }
}
