// unlock, lock and status of the built vardeko, from shell scripts without
// a terminal (standard input from /dev/null): a command that needed the
// password would fail for want of one. Each test has a directory for sessions
// of its own, so that its sessions are its own.

#include <grp.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "console/outcome.h"
#include "terminal_session.h"
#include "vault/sealed_format.h"

using namespace terminal;

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::string MASTER = "Master12";
const Database VAULT = {{"bank", "s3cret"}, {"mail", "m41l"}};
const std::string UNLOCK = "printf 'Master12\\n' | \"$VARDEKO\" --password-fd 0 unlock";
const std::string ASKED = "Prompting for password";

class Unlocked : public Terminal {
protected:
    void SetUp() override {
        Terminal::SetUp();
        runtime_ = directory_ / "run";
        std::filesystem::create_directory(runtime_);
        chmod(runtime_.c_str(), 0700);
        environment_ = ENVIRONMENT;
        environment_.push_back("VARDEKO_RUNTIME_DIR=" + runtime_.string());
        save_sealed(VAULT, new_vault_id());
    }

    void TearDown() override {
        script("\"$VARDEKO\" lock");
        Terminal::TearDown();
    }

    // The vault sealed with the cheapest derivation a reader takes.
    void save_sealed(const Database& entries, const std::string& vault_id, const std::string& path = "") {
        const SealKey key = new_seal_key(MASTER, SealParameters{8 * 1024, 1, 1});
        const SealedStamp stamp{vault_id, 1};
        ASSERT_TRUE(save_database(path.empty() ? vault_ : path, MASTER, entries, {}, real_system(), &key, &stamp).ok());
    }

    Scripted script(const std::string& line) { return run_script(directory_, line, environment_); }

    // The session process of this test's, found by the runtime directory
    // it was started with.
    std::optional<pid_t> session_process() {
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string command = contents(entry.path() / "cmdline");
            const std::string environment = contents(entry.path() / "environ");
            if (command == std::string("vardeko\0--session\0", 18) &&
                environment.find("VARDEKO_RUNTIME_DIR=" + runtime_.string() + '\0') != std::string::npos) {
                return std::stoi(entry.path().filename().string());
            }
        }
        return std::nullopt;
    }

    std::vector<std::filesystem::path> sockets() {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(runtime_)) {
            if (entry.path().filename().string().starts_with("session-")) {
                found.push_back(entry.path());
            }
        }
        return found;
    }

    std::filesystem::path runtime_;
    std::vector<std::string> environment_;
};

TEST_F(Unlocked, CommandsAfterUnlockAskForNoPasswordUntilLock) {
    const Scripted unlocked = script(UNLOCK + " --for 10m");
    ASSERT_EQ(unlocked.status, 0) << unlocked.err;
    EXPECT_THAT(unlocked.err, HasSubstr("stays unlocked until it goes unused for 10m"));
    struct Step {
        std::string line;
        std::string out;
    };
    const std::string csv = "printf 'name,url,username,password\\nshop,,me,sh0p\\n' | ";
    const Step steps[] = {
        {"\"$VARDEKO\" show bank", "s3cret\n"},
        {"\"$VARDEKO\" print", "bank\nmail\n"},
        {"\"$VARDEKO\" find AI", "mail\n"},
        {"printf 'w3b pw\\n' | \"$VARDEKO\" set web", ""},
        {"\"$VARDEKO\" rename web site", ""},
        {"\"$VARDEKO\" --yes delete mail", ""},
        {"\"$VARDEKO\" edit bank user alice", ""},
        {"printf 'otpauth://hotp/x?secret=JBSWY3DPEHPK3PXP&counter=0\\n' | \"$VARDEKO\" edit bank otp", ""},
        // The counter moves on with each code: each was saved.
        {"\"$VARDEKO\" totp bank", "282760\n"},
        {"\"$VARDEKO\" totp bank", "996554\n"},
        {csv + "\"$VARDEKO\" --yes import -", ""},
        {"\"$VARDEKO\" show site", "w3b pw\n"},
        {"\"$VARDEKO\" --yes export - | sed -n 1p", "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\",\"Icon\",\"Last Modified\",\"Created\",\"user\"\r\n"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.line);
        const Scripted result = script(step.line);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, step.out);
        EXPECT_THAT(result.err, Not(HasSubstr(ASKED)));
    }
    EXPECT_TRUE(file_is_sealed(vault_));
    EXPECT_EQ(script("\"$VARDEKO\" print").out, "bank\nshop\nsite\n");

    const Scripted state = script("\"$VARDEKO\" status");
    EXPECT_THAT(state.out, HasSubstr(std::filesystem::canonical(vault_).string() + ": unlocked, locks in "));
    EXPECT_THAT(script("\"$VARDEKO\" lock").err, HasSubstr("Locked " + std::filesystem::canonical(vault_).string()));
    const Scripted after = script("\"$VARDEKO\" show bank");
    EXPECT_EQ(after.status, EXIT_NO_TERMINAL);
    EXPECT_THAT(after.err, HasSubstr(ASKED));
    EXPECT_EQ(script("\"$VARDEKO\" status").err, "No vault is unlocked\n");
    EXPECT_FALSE(session_process());
    EXPECT_TRUE(sockets().empty());
}

TEST_F(Unlocked, NoSessionPassesItByAndLockTakesTheNamedVaultAlone) {
    ASSERT_TRUE(save_database(at("legacy"), MASTER, VAULT).ok());
    ASSERT_EQ(script(UNLOCK).status, 0);
    ASSERT_EQ(script("printf 'Master12\\n' | \"$VARDEKO\" --password-fd 0 --vault legacy unlock").status, 0);
    EXPECT_EQ(script("\"$VARDEKO\" --vault legacy show mail").out, "m41l\n");
    for (const std::string line : {"\"$VARDEKO\" --no-session show bank", "VARDEKO_NO_SESSION=1 \"$VARDEKO\" show bank"}) {
        SCOPED_TRACE(line);
        const Scripted passed_by = script(line);
        EXPECT_EQ(passed_by.status, EXIT_NO_TERMINAL);
        EXPECT_THAT(passed_by.err, HasSubstr(ASKED));
    }
    // Where the session is not asked, the password still opens the vault.
    EXPECT_EQ(script("printf 'Master12\\n' | \"$VARDEKO\" --no-session --password-fd 0 show bank").out, "s3cret\n");
    EXPECT_EQ(script("\"$VARDEKO\" --vault legacy lock").status, 0);
    const Scripted state = script("\"$VARDEKO\" status");
    EXPECT_EQ(state.out, std::filesystem::canonical(vault_).string() + ": unlocked, locks in 15m if unused\n");
    EXPECT_EQ(script("\"$VARDEKO\" --vault legacy show mail").status, EXIT_NO_TERMINAL);
    const Scripted wrong = script("\"$VARDEKO\" unlock --for 25h");
    EXPECT_EQ(wrong.status, EXIT_USAGE);
    EXPECT_THAT(wrong.err, HasSubstr("unlock takes --for DURATION"));
}

TEST_F(Unlocked, ASessionKilledLosesNothingAndItsSocketDoesNotBlockTheNextUnlock) {
    ASSERT_EQ(script(UNLOCK).status, 0);
    ASSERT_EQ(script("printf 'n3w\\n' | \"$VARDEKO\" set new").status, 0);
    const std::optional<pid_t> session = session_process();
    ASSERT_TRUE(session);
    ASSERT_EQ(kill(*session, SIGKILL), 0);
    for (int tries = 0; tries < 100 && session_process(); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(sockets().size(), 1u);
    EXPECT_EQ(script("\"$VARDEKO\" show new").status, EXIT_NO_TERMINAL);
    const Scripted again = script(UNLOCK);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(script("\"$VARDEKO\" show new").out, "n3w\n");
    EXPECT_EQ(script("\"$VARDEKO\" print").out, "bank\nmail\nnew\n");
}

TEST_F(Unlocked, AVaultReplacedUnderTheSessionEndsIt) {
    ASSERT_EQ(script(UNLOCK).status, 0);
    // Another vault under the same master password, moved in as a save
    // would.
    save_sealed({{"other", "0ther"}}, new_vault_id(), at("replacement"));
    std::filesystem::rename(at("replacement"), vault_);
    const Scripted asked = script("\"$VARDEKO\" show other");
    EXPECT_EQ(asked.status, EXIT_NO_TERMINAL);
    EXPECT_THAT(asked.err, HasSubstr(ASKED));
    EXPECT_EQ(script("\"$VARDEKO\" status").err, "No vault is unlocked\n");
}

// A reset asks for the old password even while a session runs, and ends
// that session, which holds what opened the vault under the old one.
TEST_F(Unlocked, AResetAsksForTheOldPasswordAndEndsTheSession) {
    ASSERT_EQ(script(UNLOCK).status, 0);
    EXPECT_EQ(script("printf 'NewMaster34\\n' | \"$VARDEKO\" reset").status, EXIT_NO_TERMINAL);
    const Scripted reset = script("printf 'Master12\\nNewMaster34\\n' | \"$VARDEKO\" --password-fd 0 reset");
    EXPECT_EQ(reset.status, 0) << reset.err;
    EXPECT_THAT(reset.err, HasSubstr("Save successful: true\nLocked " + std::filesystem::canonical(vault_).string() +
                                     ": its session held the old master password\n"));
    EXPECT_FALSE(session_process());
    EXPECT_EQ(script("printf 'NewMaster34\\n' | \"$VARDEKO\" --password-fd 0 show bank").out, "s3cret\n");
}

// status --json: the same for a script, read back by python3's json.
TEST_F(Unlocked, StatusAsJsonNamesEachVaultUnlockedAndHowLongItStaysSo) {
    const std::string read_back = " > elsewhere/status.json && /usr/bin/python3 -c 'import json; "
                                  "d = json.load(open(\"elsewhere/status.json\")); print(d[\"complete\"], "
                                  "[(u[\"vault\"], 590 < u[\"locks_in_seconds\"] <= 600) for u in d[\"unlocked\"]])'";
    const Scripted none = script("\"$VARDEKO\" status --json" + read_back);
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(none.out, "True []\n");
    ASSERT_EQ(script(UNLOCK + " --for 10m").status, 0);
    const Scripted one = script("\"$VARDEKO\" status --json" + read_back);
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, "True [('" + std::filesystem::canonical(vault_).string() + "', True)]\n");
}

TEST_F(Unlocked, TheSessionEndsAfterItsTimeUnused) {
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(script(UNLOCK + " --for 1s").status, 0);
    while (session_process() && std::chrono::steady_clock::now() - started < std::chrono::seconds(10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(session_process());
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    EXPECT_TRUE(sockets().empty());
    EXPECT_EQ(script("\"$VARDEKO\" show bank").status, EXIT_NO_TERMINAL);
}

// The dialogue's --lock-after on a real terminal: the wait for a key is
// the terminal's own.
TEST_F(Unlocked, TheDialogueLocksAfterItsTimeWithoutAKey) {
    ASSERT_TRUE(start_session(session_, VARDEKO_BINARY, directory_.string(), environment_, {"--lock-after", "1s"}));
    unlock(MASTER);
    ASSERT_TRUE(expect(session_, "Enter Command: "));
    const auto waited = std::chrono::steady_clock::now();
    ASSERT_TRUE(expect(session_, "\x1b[H\x1b[2J\x1b[3JLocked. Enter password: "));
    EXPECT_GE(std::chrono::steady_clock::now() - waited, std::chrono::milliseconds(900));
    send_keys(session_, MASTER + "\r");
    // The command prompt again, drawn anew.
    ASSERT_TRUE(expect(session_, "*\r\n" + ERASE));
    command("print");
    EXPECT_TRUE(expect(session_, "bank\r\nmail\r\n"));
    command("exit");
    EXPECT_EQ(wait_for_exit(session_), 0);
}

// What another user gets from the socket: with the directory's modes as
// the session left them nothing, and with them opened by mistake a
// connection closed unanswered.
TEST_F(Unlocked, AnotherUserGetsNothingFromTheSession) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    ASSERT_EQ(script(UNLOCK).status, 0);
    ASSERT_EQ(sockets().size(), 1u);
    const std::string socket_path = sockets()[0].string();
    const std::string path = std::filesystem::canonical(vault_).string();
    // As uid 65534: 0 when a connection got an answer, 1 when it was
    // closed unanswered, 2 when none could be made.
    const auto ask_as_other_user = [&] {
        const pid_t child = fork();
        if (child == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
                _exit(3);
            }
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                _exit(2);
            }
            std::string request = "G";
            const auto length = static_cast<std::uint32_t>(path.size());
            for (int i = 0; i < 4; ++i) {
                request += static_cast<char>(length >> (8 * i) & 0xff);
            }
            request += path;
            char answer = 0;
            // The session may close before the request is all written.
            _exit(send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size()) &&
                          read(fd, &answer, 1) == 1
                      ? 0
                      : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(ask_as_other_user(), 2);
    chmod(runtime_.c_str(), 0755);
    chmod(socket_path.c_str(), 0777);
    EXPECT_EQ(ask_as_other_user(), 1);
    chmod(runtime_.c_str(), 0700);
    EXPECT_EQ(script("\"$VARDEKO\" show bank").out, "s3cret\n");
}

// Sessions in the place every vardeko of the user's finds, the one under
// the home directory, with no VARDEKO_RUNTIME_DIR: the environment each
// command starts in says nothing about where that is. The vault is named
// at each command, so that no other session there is touched.
class UnlockedInTheUsersPlace : public Unlocked {
protected:
    void SetUp() override {
        Unlocked::SetUp();
        environment_ = ENVIRONMENT;
        environment_.push_back(USERS_OWN_SESSIONS);
        std::filesystem::create_directory(directory_ / "home");
        std::filesystem::create_directory(directory_ / "tmp");
    }

    void TearDown() override {
        script("\"$VARDEKO\" --vault vardeko_db lock");
        Terminal::TearDown();
    }
};

TEST_F(UnlockedInTheUsersPlace, EveryEnvironmentFindsTheSessionStartedInAnother) {
    // Started as from a desktop with a runtime directory of its own and a
    // relative TMPDIR, which the session, working from /, would read
    // elsewhere.
    const Scripted unlocked = script("export XDG_RUNTIME_DIR=\"$PWD/run\" TMPDIR=tmp HOME=\"$PWD/home\"; " + UNLOCK);
    ASSERT_EQ(unlocked.status, 0) << unlocked.err;
    const std::string path = std::filesystem::canonical(vault_).string();
    const std::string environments[] = {
        "env -i",
        "env XDG_RUNTIME_DIR=/nonexistent",
        "env -u XDG_RUNTIME_DIR TMPDIR=elsewhere",
        "env HOME=/ TMPDIR=/var/tmp",
    };
    for (const std::string& environment : environments) {
        SCOPED_TRACE(environment);
        const Scripted shown = script(environment + " \"$VARDEKO\" show bank");
        EXPECT_EQ(shown.status, 0) << shown.err;
        EXPECT_EQ(shown.out, "s3cret\n");
        const Scripted state = script(environment + " \"$VARDEKO\" --vault vardeko_db status");
        EXPECT_EQ(state.out, path + ": unlocked, locks in 15m if unused\n") << state.err;
    }
    const Scripted locked = script("env -i \"$VARDEKO\" --vault vardeko_db lock");
    EXPECT_EQ(locked.status, 0);
    EXPECT_EQ(locked.err, "Locked " + path + "\n");
    EXPECT_EQ(script("\"$VARDEKO\" show bank").status, EXIT_NO_TERMINAL);
}

// Another user made the directory under /tmp that vardeko used to fall
// back on (in a mount namespace of the test's, so that no other program
// sees it): unlock and a save in a shared directory work all the same.
TEST_F(UnlockedInTheUsersPlace, AnotherUsersDirectoryUnderTmpBlocksNothing) {
    if (geteuid() != 0 || run_script(directory_, "unshare -m true").status != 0) {
        GTEST_SKIP() << "needs root and mount namespaces to act as another user on /tmp";
    }
    const std::filesystem::path squatted = directory_ / "squatted";
    std::filesystem::create_directory(squatted);
    ASSERT_EQ(chown(squatted.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(squatted.c_str(), 0700), 0);
    std::filesystem::create_directory(directory_ / "shared");
    ASSERT_EQ(chmod((directory_ / "shared").c_str(), 01777), 0);
    save_sealed(VAULT, new_vault_id(), at("shared/vault"));
    const std::string fallback = "/tmp/vardeko-" + std::to_string(geteuid());
    const std::string vardeko = "\"$VARDEKO\" --vault shared/vault ";
    const Scripted run = script("unshare -m sh -c 'mount --make-rprivate / && mkdir -p " + fallback +
                                " && mount --bind squatted " + fallback + " && stat -c %U " + fallback +
                                " && printf \"Master12\\n\" | " + vardeko + "--password-fd 0 unlock" +
                                " && printf \"w3b\\n\" | " + vardeko + "set web && " + vardeko + "show web; " +
                                vardeko + "lock'");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "nobody\nw3b\n") << run.err;
    EXPECT_THAT(run.err, Not(HasSubstr("cannot be used")));
}

// Where sessions live cannot be used, unlock, lock and status say so and
// what to do; lock and status never claim that nothing is unlocked.
TEST_F(Unlocked, APlaceThatCannotBeUsedIsNamedWithWhatToDo) {
    std::filesystem::create_directory(directory_ / "open");
    ASSERT_EQ(chmod((directory_ / "open").c_str(), 0755), 0);
    const std::string place = "export VARDEKO_RUNTIME_DIR=\"$PWD/open\"; ";
    const std::string problem = (directory_ / "open").string() +
                                ", where the sessions of unlocked vaults live, cannot be used: its mode is 0755, not "
                                "0700 (VARDEKO_RUNTIME_DIR names it); name a directory of yours with mode 0700";
    const Scripted unlocked = script(place + UNLOCK);
    EXPECT_EQ(unlocked.status, EXIT_NOT_DONE_HERE);
    EXPECT_THAT(unlocked.err, HasSubstr("\nNo session was started: " + problem + "\n"));
    const Scripted locked = script(place + "\"$VARDEKO\" lock");
    EXPECT_EQ(locked.status, EXIT_NOT_DONE_HERE);
    EXPECT_EQ(locked.err, "Cannot look for every session: " + problem + "; a vault unlocked there stays unlocked\n");
    const Scripted state = script(place + "\"$VARDEKO\" status");
    EXPECT_EQ(state.status, EXIT_NOT_DONE_HERE);
    EXPECT_EQ(state.err, "Cannot look for every session: " + problem + "; a vault unlocked there is not listed\n");
}

// A relative VARDEKO_RUNTIME_DIR is taken from where unlock was started,
// not from where the session works.
TEST_F(Unlocked, ARelativePlaceIsTakenFromTheCurrentDirectory) {
    const Scripted unlocked = script("export VARDEKO_RUNTIME_DIR=run; " + UNLOCK);
    ASSERT_EQ(unlocked.status, 0) << unlocked.err;
    EXPECT_EQ(sockets().size(), 1u);
    const Scripted state = script("cd elsewhere && \"$VARDEKO\" --vault ../vardeko_db status");
    EXPECT_EQ(state.out, std::filesystem::canonical(vault_).string() + ": unlocked, locks in 15m if unused\n")
        << state.err;
}

// A connection of the user's own that asks nothing holds no one else up.
TEST_F(Unlocked, AStalledConnectionDoesNotHoldUpTheNext) {
    ASSERT_EQ(script(UNLOCK).status, 0);
    ASSERT_EQ(sockets().size(), 1u);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    sockets()[0].string().copy(address.sun_path, sizeof address.sun_path - 1);
    const int stalled = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(connect(stalled, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // Half a request, then nothing.
    ASSERT_EQ(send(stalled, "G", 1, MSG_NOSIGNAL), 1);
    const int silent = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(connect(silent, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const auto asked = std::chrono::steady_clock::now();
    const Scripted shown = script("\"$VARDEKO\" show bank");
    EXPECT_EQ(shown.out, "s3cret\n") << shown.err;
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
    close(stalled);
    close(silent);
}
}  // namespace
