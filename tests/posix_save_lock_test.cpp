// The save lock on POSIX: where it lives, links and other users' files in
// its way, and one holder at a time.

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>
#include <atomic>

#include "dialogue.h"
#include "platform/clipboard.h"
#include "platform/files.h"
#include "platform/system.h"
#include "printers.h"
#include "temp_directory.h"
#include "vault/vault_file.h"

using namespace vardeko;

using SavedFile = InTempDirectory;

TEST_F(SavedFile, ALockFileThatIsALinkIsRefusedByName) {
    const std::string lock = vault_ + ".lock";
    ASSERT_EQ(symlink("elsewhere", lock.c_str()), 0);
    const FileLock taken(lock, std::chrono::milliseconds(100));
    EXPECT_EQ(taken.result().problem, "cannot take the lock " + lock + ": it is a link, which a lock file must not be");
}

namespace {

const uid_t USER = 65534;
const uid_t OTHER_USER = 65533;

// Starts `work` in a child process that runs as USER, with its result as
// the exit status. Needs root.
template <typename Work>
pid_t start_as_user(Work work) {
    const pid_t child = fork();
    if (child == 0) {
        const bool as_user = setgroups(0, nullptr) == 0 && setgid(USER) == 0 && setuid(USER) == 0;
        _exit(as_user && work() ? 0 : 1);
    }
    return child;
}

bool succeeded(pid_t child) {
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// Another user's lock file beside the vault (one a killed save of root's
// left, say) keeps no save out for good: it is locked without being
// written to, and when its owner holds it, the reason names them and the
// way out.
TEST_F(SavedFile, AnotherUsersLockFileKeepsNoSaveOut) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "a second user takes root";
    }
    struct Case {
        const char* what;
        mode_t lock_mode;
        bool owner_holds_it;
        bool held;
        std::string problem;
    };
    const std::string lock = vault_ + ".lock";
    const Case cases[] = {
        {"readable", 0644, false, true, ""},
        {"held by its owner", 0644, true, false,
         "another vardeko is saving it, or uid 65533, whose file the lock " + lock +
             " is, holds it; if no vardeko is saving, remove that file"},
        {"unreadable", 0000, false, false,
         "cannot take the lock " + lock + ": it belongs to another user, uid 65533, and cannot be opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(lock, "");
        ASSERT_EQ(chown(lock.c_str(), OTHER_USER, OTHER_USER), 0);
        ASSERT_EQ(chmod(lock.c_str(), c.lock_mode), 0);
        const int owners = open(lock.c_str(), O_RDONLY);
        ASSERT_GE(owners, 0);
        ASSERT_EQ(flock(owners, c.owner_holds_it ? LOCK_EX : LOCK_UN), 0);
        const pid_t run = start_as_user([&] {
            const FileLock taken(lock, std::chrono::milliseconds(200));
            return taken.held() == c.held && taken.result().problem.starts_with(c.problem);
        });
        EXPECT_TRUE(succeeded(run));
        close(owners);
        std::filesystem::remove(lock);
    }
}

// Where only the directory's owner may write, the lock is the file beside
// the vault, as it always was; where others may write, anyone could make
// and hold that file, so the lock is the user's own, out of their reach,
// and the same for every path that names the vault.
TEST_F(SavedFile, TheSaveLockIsBesideTheVaultOnlyWhereNoOneElseMayWrite) {
    struct Case {
        mode_t directory_mode;
        bool beside;
    };
    const Case cases[] = {{0700, true}, {0755, true}, {01755, true}, {0770, false}, {0777, false}, {01777, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.directory_mode);
        ASSERT_EQ(chmod(directory_.c_str(), c.directory_mode), 0);
        std::string lock;
        ASSERT_TRUE(save_lock_path(vault_, lock).ok());
        if (c.beside) {
            EXPECT_EQ(lock, vault_ + ".lock");
            continue;
        }
        EXPECT_FALSE(lock.starts_with(directory_.string())) << lock;
        struct stat place {};
        ASSERT_EQ(lstat(std::filesystem::path(lock).parent_path().c_str(), &place), 0);
        EXPECT_TRUE(S_ISDIR(place.st_mode));
        EXPECT_EQ(place.st_uid, geteuid());
        EXPECT_EQ(place.st_mode & 07777, 0700u);
        std::string again;
        ASSERT_TRUE(save_lock_path(at("../") + directory_.filename().string() + "/" + DATABASE_FILE_NAME, again).ok());
        EXPECT_EQ(again, lock);
        std::string other_vault;
        ASSERT_TRUE(save_lock_path(at("other"), other_vault).ok());
        EXPECT_NE(other_vault, lock);
        // Two runs of the user's still take turns.
        const FileLock first(lock, std::chrono::milliseconds(100));
        ASSERT_TRUE(first.held()) << first.result().problem;
        const FileLock second(lock, std::chrono::milliseconds(100));
        EXPECT_EQ(second.result().code, Result::Code::Busy);
    }
}

// A user without a home of their own keeps the locks under /tmp, where
// someone else may have made the directory first: it is looked at before
// it is used, and the refusal says what to do instead.
TEST_F(SavedFile, APrivateLockDirectoryMadeBySomeoneElseIsRefusedByName) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "a second user takes root";
    }
    const std::string squatted = "/tmp/vardeko-" + std::to_string(USER);
    if (std::filesystem::exists(squatted)) {
        GTEST_SKIP() << squatted << " is there already";
    }
    ASSERT_EQ(chmod(directory_.c_str(), 01777), 0);
    std::filesystem::create_directory(squatted);
    ASSERT_EQ(chown(squatted.c_str(), OTHER_USER, OTHER_USER), 0);
    ASSERT_EQ(chmod(squatted.c_str(), 0700), 0);
    const pid_t run = start_as_user([&] {
        unsetenv("VARDEKO_RUNTIME_DIR");
        std::string lock;
        const Result placed = save_lock_path(vault_, lock);
        const std::string& problem = placed.problem;
        return !placed.ok() &&
               problem.starts_with("cannot take the lock for " + vault_ + ": " + squatted +
                                   ", where the locks of vaults in directories that others may write live, cannot "
                                   "be used: it belongs to another user, uid 65533, and the home directory ") &&
               problem.ends_with("; set VARDEKO_RUNTIME_DIR to a directory of yours with mode 0700 for every "
                                 "vardeko you run");
    });
    EXPECT_TRUE(succeeded(run));
    std::filesystem::remove(squatted);
}

// A run that opened the lock file just before its holder removed it and let
// go gets the lock on a file no longer at the path, while a third run makes
// a new one and locks that: only looking again after taking the lock keeps
// them apart. Runs in threads take turns as fast as they can; two inside at
// once is the fault.
TEST_F(SavedFile, TheLockIsHeldByOneAtATimeWhileHoldersComeAndGo) {
    const std::string lock = vault_ + ".lock";
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> taken{0};
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    const auto take_turns = [&] {
        while (std::chrono::steady_clock::now() < until) {
            const FileLock held(lock);
            if (!held.held()) {
                continue;
            }
            ++taken;
            overlaps += inside.fetch_add(1) > 0;
            std::this_thread::yield();
            --inside;
        }
    };
    std::vector<std::thread> runs;
    for (int i = 0; i < 4; ++i) {
        runs.emplace_back(take_turns);
    }
    for (std::thread& run : runs) {
        run.join();
    }
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_GT(taken.load(), 100);
    RecordProperty("taken", taken.load());
}
