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
