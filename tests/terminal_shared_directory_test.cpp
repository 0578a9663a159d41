// The built vardeko with its vault in a directory that others may write
// (mode 1777, as /tmp): what another user puts beside the vault, or locks
// there, neither hangs it, nor locks its master password out, nor stops
// its saves.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "sample_vaults.h"
#include "terminal_session.h"

using namespace terminal;

using ::testing::HasSubstr;
using ::testing::Optional;

namespace {

const std::string MASTER = "Master12";
const Database VAULT = {{"bank", "s3cret"}, {"mail", "m41l"}};

class SharedDirectory : public Terminal {
protected:
    void SetUp() override {
        Terminal::SetUp();
        ASSERT_TRUE(save_database(vault_, MASTER, VAULT).ok());
        ASSERT_EQ(chmod(directory_.c_str(), 01777), 0);
    }

    // A one-shot command of the built vardeko in its own terminal.
    void start_one_shot(const std::vector<std::string>& arguments) {
        end_session(session_);
        session_ = PtySession{};
        ASSERT_TRUE(start_session(session_, VARDEKO_BINARY, directory_.string(), ENVIRONMENT, arguments));
    }

    // Types the password at the unlock and waits for the question it
    // brings.
    void type_password_expecting_question(const std::string& password) {
        ASSERT_TRUE(expect(session_, PROMPT));
        send_keys(session_, password + "\r");
        ASSERT_TRUE(expect(session_, "Open it anyway?: "));
    }

    std::string record() const { return vault_ + ".check"; }

    void make_fifo_record() {
        std::filesystem::remove(record());
        ASSERT_EQ(mkfifo(record().c_str(), 0666), 0);
    }
};

}  // namespace

// Opening a FIFO to read waits for a writer that never comes; the keys,
// Ctrl+C among them, went unread meanwhile.
TEST_F(SharedDirectory, ARecordThatIsAFifoHangsNeitherTheStartNorAPrintNorASave) {
    make_fifo_record();
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(unlock(MASTER));
    ASSERT_NO_FATAL_FAILURE(command("exit"));
    EXPECT_EQ(wait_for_exit(session_), 0);

    ASSERT_NO_FATAL_FAILURE(start_one_shot({"print"}));
    ASSERT_NO_FATAL_FAILURE(unlock(MASTER));
    ASSERT_TRUE(expect(session_, "bank\r\nmail\r\n"));
    EXPECT_EQ(wait_for_exit(session_), 0);

    // Put there while a run is open: its save reads the record afresh.
    std::filesystem::remove(record());
    end_session(session_);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(unlock(MASTER));
    make_fifo_record();
    ASSERT_NO_FATAL_FAILURE(command("set web"));
    ASSERT_NO_FATAL_FAILURE(type_new_password("w3b"));
    ASSERT_NO_FATAL_FAILURE(command("save"));
    ASSERT_TRUE(expect(session_, "Save successful: true\r\n"));
    ASSERT_NO_FATAL_FAILURE(command("exit"));
    EXPECT_EQ(wait_for_exit(session_), 0);
    EXPECT_EQ(contents_of(vault_, MASTER), (Database{{"bank", "s3cret"}, {"mail", "m41l"}, {"web", "w3b"}}));
}

// A record rewritten for the vault's bytes under another password once
// made the master password "Invalid password..." for good; one rewritten to
// accept the master password and more opened that longer password's
// garbled entries without a question, for the next save to write over the
// vault.
TEST_F(SharedDirectory, AForgedRecordNeitherLocksTheMasterPasswordOutNorLetsAnotherInUnasked) {
    const Secret vault = read_file(vault_);
    write_file(DATABASE_FILE_NAME + ".check", forged_check_record(vault, "Someone-else"));
    ASSERT_NO_FATAL_FAILURE(start_one_shot({"print"}));
    ASSERT_NO_FATAL_FAILURE(type_password_expecting_question(MASTER));
    send_keys(session_, "y\r");
    ASSERT_TRUE(expect(session_, "bank\r\nmail\r\n"));
    EXPECT_EQ(wait_for_exit(session_), 0);

    write_file(DATABASE_FILE_NAME + ".check", forged_check_record(vault, MASTER + "zz"));
    ASSERT_NO_FATAL_FAILURE(start_one_shot({"print"}));
    ASSERT_NO_FATAL_FAILURE(type_password_expecting_question(MASTER + "zz"));
    send_keys(session_, "n\r");
    ASSERT_TRUE(expect(session_, "Invalid password...\r\n"));
    ASSERT_TRUE(expect(session_, PROMPT));
    send_keys(session_, "\x03");
    EXPECT_EQ(wait_for_exit(session_), 130);
    EXPECT_EQ(read_file(vault_), vault);
}

namespace {

// Starts `flock` as nobody, holding the lock on the directory and on the
// lock file beside the vault, in a process group of its own; nullopt when
// it could not be started or got no lock.
std::optional<pid_t> hold_locks_as_nobody(const std::string& directory, const std::string& lock_file) {
    int ready[2];
    if (pipe(ready) != 0) {
        return std::nullopt;
    }
    const pid_t holder = fork();
    if (holder == 0) {
        setpgid(0, 0);
        dup2(ready[1], STDOUT_FILENO);
        close(ready[0]);
        close(ready[1]);
        execl("/usr/bin/setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "flock",
              directory.c_str(), "flock", lock_file.c_str(), "sh", "-c", "echo held; exec sleep 60",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ready[1]);
    char said[5] = {};
    const bool held = holder > 0 && read(ready[0], said, 4) == 4 && std::string(said) == "held";
    close(ready[0]);
    if (!held && holder > 0) {
        kill(-holder, SIGKILL);
        waitpid(holder, nullptr, 0);
    }
    return held ? std::optional<pid_t>(holder) : std::nullopt;
}

}  // namespace

// Another user once stopped every save there: holding the directory or
// the lock file beside the vault, both of which anyone may take, made each
// save fail after 10 s. The user's own lock is now out of their reach.
TEST_F(SharedDirectory, AnotherUserHoldingEveryLockItCanReachStopsNoSave) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "another user takes root";
    }
    const std::optional<pid_t> holder = hold_locks_as_nobody(directory_.string(), vault_ + ".lock");
    ASSERT_TRUE(holder) << "setpriv and flock as nobody";
    std::vector<std::string> environment = ENVIRONMENT;
    environment.push_back(std::string("VARDEKO=") + VARDEKO_BINARY);
    const Finished deleted = run_without_terminal(
        {"/bin/sh", "-c", "cd \"$0\" && printf 'Master12\\n' | \"$VARDEKO\" --password-fd 0 --yes delete bank",
         directory_.string()},
        environment);
    kill(-*holder, SIGKILL);
    waitpid(*holder, nullptr, 0);
    EXPECT_EQ(deleted.status, 0) << deleted.output;
    EXPECT_EQ(contents_of(vault_, MASTER), (Database{{"mail", "m41l"}}));
}
