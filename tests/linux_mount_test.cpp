// Saving where the file system fights back: a small file system, mounted
// for the test (Linux calls, and root, which CI has; elsewhere the tests
// are skipped).

#include <sys/mount.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "printers.h"
#include "temp_directory.h"
#include "vault/vault_file.h"

using namespace vardeko;

namespace {

// Gives each test a tmpfs of its own with vault_ pointing into it, so that a save can meet a full
// or a read-only file system. Each test saves a small vault, keeps its bytes, makes the next save
// fail, then compares the bytes and counts the files.
class CrampedVault : public InTempDirectory {
protected:
    void SetUp() override {
        InTempDirectory::SetUp();
        mount_ = at("mount");
        std::filesystem::create_directory(mount_);
        if (mount("tmpfs", mount_.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
            GTEST_SKIP() << "cannot mount a small file system here (needs root)";
        }
        // Set only once the mount has succeeded: TearDown also runs after a skip in SetUp, and
        // must not unmount then.
        mounted_ = true;
        vault_ = at("mount/vardeko_db");
    }

    void TearDown() override {
        if (mounted_) {
            umount(mount_.c_str());
        }
        InTempDirectory::TearDown();
    }

    // The values alone come to 4000 * 40 = 160000 bytes, against the mount's 64 KiB (65536).
    static Database large_table() {
        Database database;
        for (int i = 0; i < 4000; ++i) {
            database.set("key" + std::to_string(i), std::string(40, 'p'));
        }
        return database;
    }

    // Counts the entries directly in the mount, so a temporary file left behind by a failed save
    // would make it 3 instead of 2.
    std::size_t files_on_mount() const {
        return static_cast<std::size_t>(
            std::distance(std::filesystem::directory_iterator(mount_), std::filesystem::directory_iterator()));
    }

    std::string mount_;
    bool mounted_ = false;
};

}  // namespace

TEST_F(CrampedVault, DiskFullLeavesTheOldFileIntact) {
    ASSERT_TRUE(save_database(vault_, "master", {{"bank", "1"}}).ok());
    const Secret before = read_file(vault_);

    const SaveResult result = save_database(vault_, "master", large_table());
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.problem, "No space left on device");
    EXPECT_EQ(read_file(vault_), before);
    // The vault and its check record.
    EXPECT_EQ(files_on_mount(), 2u);
}

TEST_F(CrampedVault, ReadOnlyDirectoryLeavesTheOldFileIntact) {
    ASSERT_TRUE(save_database(vault_, "master", {{"bank", "1"}}).ok());
    const Secret before = read_file(vault_);
    // A read-only mount refuses writes even to root, whom the directory's mode bits would not
    // stop.
    ASSERT_EQ(mount(nullptr, mount_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);

    const SaveResult result = save_database(vault_, "master", {{"bank", "2"}});
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.problem, "the directory " + mount_ +
                                  "/ does not allow the temporary file that a safe save needs (Read-only file system)");
    EXPECT_EQ(read_file(vault_), before);
    // The vault and its check record.
    EXPECT_EQ(files_on_mount(), 2u);
}
