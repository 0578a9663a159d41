// Saving on a POSIX file system: permissions, ownership, and saves killed
// half way.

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
using dialogue::SaveBeside;
using Exported = dialogue::Dialogue;
using ::testing::EndsWith;
using ::testing::UnorderedElementsAre;
using ::testing::HasSubstr;

TEST_F(SavedFile, IsPrivateToItsOwner) {
    ASSERT_TRUE(save_database(vault_, "master", {{"a", "1"}}).ok());
    struct stat info {};
    ASSERT_EQ(stat(vault_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// It holds every password in plain text; under a umask of 0 too.
TEST_F(Exported, IsReadableByItsOwnerOnly) {
    given_vault("mp", {{"bank", "b"}});
    const mode_t mask = umask(0);
    FakeSystem fake("export " + at("out.csv") + " y exit");
    fake.type("mp\r");
    EXPECT_EQ(run(fake), 0);
    umask(mask);
    struct stat status {};
    ASSERT_EQ(stat(at("out.csv").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(SavedFile, KeepsAnExistingVaultsPermissionsOwnerAndGroup) {
    ASSERT_TRUE(save_database(vault_, "master", {{"a", "1"}}).ok());
    ASSERT_EQ(chmod(vault_.c_str(), 0640), 0);
    // Saved with sudo, a user's vault stays the user's.
    const bool as_root = geteuid() == 0;
    if (as_root) {
        ASSERT_EQ(chown(vault_.c_str(), 4321, 50), 0);
    }
    struct stat before {};
    ASSERT_EQ(stat(vault_.c_str(), &before), 0);
    ASSERT_TRUE(save_database(vault_, "master", {{"a", "2"}}, load_database(vault_).identity).ok());
    struct stat after {};
    ASSERT_EQ(stat(vault_.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 0777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_NE(after.st_ino, before.st_ino);  // replaced, not written in place
}

namespace {

Database table_of(int entries, char filler) {
    Database database;
    for (int i = 0; i < entries; ++i) {
        database.set("login-" + std::to_string(i), std::string(24, filler));
    }
    return database;
}

}  // namespace

TEST_F(SavedFile, SavesKilledAtRandomPointsNeverLoseTheVault) {
    const Database tables[2] = {table_of(5000, 'a'), table_of(8000, 'b')};
    ASSERT_TRUE(save_database(vault_, "master", tables[0]).ok());
    std::mt19937 random(20261215);
    const int RUNS = 100;
    int killed_mid_save = 0;
    for (int run = 0; run < RUNS; ++run) {
        const pid_t saver = fork();
        ASSERT_GE(saver, 0);
        if (saver == 0) {
            for (unsigned i = 0;; ++i) {
                save_database(vault_, "master", tables[i % 2]);
            }
        }
        usleep(static_cast<useconds_t>(random() % 100000));
        kill(saver, SIGKILL);
        waitpid(saver, nullptr, 0);

        Database loaded;
        ASSERT_EQ(unlock_database("master", read_file(vault_), loaded), LoadResult::Loaded) << "run " << run;
        ASSERT_TRUE(loaded == tables[0] || loaded == tables[1]) << "run " << run;
        killed_mid_save += std::ranges::any_of(
            file_names(), [](const std::string& name) { return name.find(TEMPORARY_MARK) != std::string::npos; });
    }
    // Evidence that the kills landed inside saves, not only between them.
    EXPECT_GT(killed_mid_save, 0);
    RecordProperty("runs", RUNS);
    RecordProperty("killed_mid_save", killed_mid_save);

    ASSERT_TRUE(save_database(vault_, "master", tables[1]).ok());
    EXPECT_THAT(file_names(), UnorderedElementsAre(DATABASE_FILE_NAME, DATABASE_FILE_NAME + ".check"));
}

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

// The user's own lock directory under the temporary directory may have been
// made first by someone else: it is looked at before it is used.
TEST_F(SavedFile, APrivateLockDirectoryMadeBySomeoneElseIsRefusedByName) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "a second user takes root";
    }
    ASSERT_EQ(chmod(directory_.c_str(), 01777), 0);
    std::filesystem::create_directory(at("tmp"));
    const std::string squatted = at("tmp") + "/vardeko-" + std::to_string(USER);
    std::filesystem::create_directory(squatted);
    ASSERT_EQ(chown(squatted.c_str(), OTHER_USER, OTHER_USER), 0);
    ASSERT_EQ(chmod(squatted.c_str(), 0700), 0);
    const pid_t run = start_as_user([&] {
        setenv("TMPDIR", at("tmp").c_str(), 1);
        unsetenv("XDG_RUNTIME_DIR");
        std::string lock;
        const Result placed = save_lock_path(vault_, lock);
        return !placed.ok() && placed.problem == "cannot take the lock for " + vault_ + ": " + squatted +
                                                     ", where the locks of vaults in directories that others may "
                                                     "write live, cannot be used: it belongs to another user, uid "
                                                     "65533; remove it";
    });
    EXPECT_TRUE(succeeded(run));
}

// Two files renamed over the vault in turn while it is read: every read is
// one whole file, never the first bytes of the other.
TEST_F(SavedFile, AReadTakesOneWholeFileWhileOthersAreRenamedOverIt) {
    Database small;
    small.set("small", "1");
    Database large;
    for (int i = 0; i < 20'000; ++i) {
        large.set("login-" + std::to_string(i), "password-" + std::to_string(i));
    }
    ASSERT_TRUE(save_database(at("large"), "master", large).ok());
    ASSERT_TRUE(save_database(at("small"), "master", small).ok());
    const Secret versions[2] = {read_file(at("large")), read_file(at("small"))};
    ASSERT_TRUE(save_database(vault_, "master", large).ok());
    const pid_t swapper = fork();
    ASSERT_GE(swapper, 0);
    if (swapper == 0) {
        for (unsigned i = 0;; ++i) {
            std::filesystem::copy_file(at(i % 2 ? "small" : "large"), at("next"),
                                       std::filesystem::copy_options::overwrite_existing);
            std::rename(at("next").c_str(), vault_.c_str());
        }
    }
    int wrong = 0;
    for (int read = 0; read < 2000; ++read) {
        const VaultFile file = load_database(vault_);
        wrong += file.state != FileState::Read || (file.contents != versions[0] && file.contents != versions[1]);
    }
    kill(swapper, SIGKILL);
    waitpid(swapper, nullptr, 0);
    EXPECT_EQ(wrong, 0);
}

// A group that the saving user is not in cannot be kept on the new file:
// the group's access is dropped rather than given to the user's own group.
TEST_F(SavedFile, AGroupThatCannotBeKeptLosesItsAccess) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "making a file of a group its owner is not in takes root";
    }
    ASSERT_EQ(chmod(directory_.c_str(), 0777), 0);
    ASSERT_TRUE(save_database(vault_, "master", {{"a", "1"}}).ok());
    // The user's vault, in a group that is not the user's (root's).
    ASSERT_EQ(chown(vault_.c_str(), 65534, 0), 0);
    ASSERT_EQ(chmod(vault_.c_str(), 0640), 0);
    const FileIdentity identity = load_database(vault_).identity;
    const pid_t saver = fork();
    ASSERT_GE(saver, 0);
    if (saver == 0) {
        const bool as_user = setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
        _exit(as_user && save_database(vault_, "master", {{"a", "2"}}, identity).ok() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(saver, &status, 0), saver);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    struct stat after {};
    ASSERT_EQ(stat(vault_.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, 65534u);
    EXPECT_EQ(after.st_mode & 0777, 0600u);
}

TEST_F(SaveBeside, AFileThisRunNeverReadLendsItNoPermissions) {
    given_vault("mp", {{"a", "1"}});
    OpenVault run = opened("mp");
    // Another user's file renamed over the vault: world-readable, not a vault.
    write_file(at("planted"), "not a vault at all");
    std::filesystem::permissions(at("planted"), std::filesystem::perms(0666));
    std::filesystem::rename(at("planted"), vault_);
    set(run, "b", "2");
    EXPECT_THAT(save(run, "y"), EndsWith("Save successful: true\n"));
    EXPECT_EQ(std::filesystem::status(vault_).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(vault_contents("mp"), (Database{{"a", "1"}, {"b", "2"}}));
}

// In a shared directory (sticky, others may write) a link is followed only
// when it is the user's own or the directory owner's: another user's link
// there may point at any file of the user's. The other user is simulated by
// giving the link away, which takes root.
TEST_F(SavedFile, FollowsAnotherUsersLinkOnlyWhereNoOneElseMayPutIt) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "giving a link to another user takes root";
    }
    const uid_t OTHER = 65534;
    struct Case {
        mode_t directory_mode;
        uid_t directory_owner;
        uid_t link_owner;
        bool followed;
    };
    const Case cases[] = {
        {01777, 0, OTHER, false},
        {01777, OTHER, OTHER, true},
        {01777, 0, 0, true},
        {00777, 0, OTHER, true},
        {01775, 0, OTHER, true},
    };
    write_file("thesis.txt", "chapter one");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.directory_mode << std::dec << " directory of uid "
                                        << c.directory_owner << ", link of uid " << c.link_owner);
        std::filesystem::remove(vault_);
        ASSERT_EQ(symlink(at("thesis.txt").c_str(), vault_.c_str()), 0);
        ASSERT_EQ(lchown(vault_.c_str(), c.link_owner, c.link_owner), 0);
        ASSERT_EQ(chown(directory_.c_str(), c.directory_owner, 0), 0);
        ASSERT_EQ(chmod(directory_.c_str(), c.directory_mode), 0);
        const VaultFile file = load_database(vault_);
        if (c.followed) {
            EXPECT_EQ(file.state, FileState::Read);
            EXPECT_EQ(file.path, at("thesis.txt"));
            EXPECT_EQ(vault_file_path(vault_), at("thesis.txt"));
        } else {
            EXPECT_EQ(file.state, FileState::Unreadable);
            EXPECT_THAT(file.result.problem, HasSubstr(vault_ + " is a link of another user"));
            EXPECT_THAT(file.result.problem, HasSubstr("uid 65534"));
            EXPECT_EQ(vault_file_path(vault_), vault_);
        }
    }
}

// The vault swapped for another user's link to a file of the user's while
// a run is open: the save writes nothing, and says whose link it was.
TEST_F(SaveBeside, DoesNotWriteThroughAnotherUsersLinkInASharedDirectory) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "giving a link to another user takes root";
    }
    ASSERT_EQ(chmod(directory_.c_str(), 01777), 0);
    given_vault("mp", {{"a", "1"}});
    OpenVault run = opened("mp");
    write_file("thesis.txt", "chapter one");
    std::filesystem::rename(vault_, at("moved-away"));
    ASSERT_EQ(symlink(at("thesis.txt").c_str(), vault_.c_str()), 0);
    ASSERT_EQ(lchown(vault_.c_str(), 65534, 65534), 0);
    set(run, "b", "2");
    const std::string out = save(run, "y\ny\n");
    EXPECT_THAT(out, HasSubstr("Save successful: false\nCould not save " + vault_ + ": " + vault_ +
                               " is a link of another user"));
    EXPECT_EQ(std::string(read_file("thesis.txt")), "chapter one");
    EXPECT_TRUE(std::filesystem::is_symlink(vault_));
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
