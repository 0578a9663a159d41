// Saving where the file system fights back: a small file system, mounted
// for the test (Linux calls, and root, which CI has; elsewhere the tests
// are skipped).

#include <sys/mount.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "temp_directory.h"
#include "vault/database.h"

using namespace vardeko;

namespace {

class CrampedVault : public InTempDirectory {
protected:
    void SetUp() override {
        InTempDirectory::SetUp();
        std::filesystem::create_directory("mount");
        if (mount("tmpfs", "mount", "tmpfs", 0, "size=64k,mode=0700") != 0) {
            GTEST_SKIP() << "cannot mount a small file system here (needs root)";
        }
        mounted_ = true;
        std::filesystem::current_path("mount");
    }

    void TearDown() override {
        std::filesystem::current_path(directory_);
        if (mounted_) {
            umount("mount");
        }
        InTempDirectory::TearDown();
    }

    static Database large_table() {
        Database database;
        for (int i = 0; i < 4000; ++i) {
            database[Secret("key" + std::to_string(i))] = Secret(40, 'p');
        }
        return database;
    }

    static std::size_t file_count() {
        return static_cast<std::size_t>(
            std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()));
    }

    bool mounted_ = false;
};

}  // namespace

TEST_F(CrampedVault, DiskFullLeavesTheOldFileIntact) {
    ASSERT_TRUE(save_database(DATABASE_FILE_NAME, "master", {{"bank", "1"}}).saved);
    const Secret before = read_file(DATABASE_FILE_NAME);

    const SaveResult result = save_database(DATABASE_FILE_NAME, "master", large_table());
    EXPECT_FALSE(result.saved);
    EXPECT_EQ(result.problem, "No space left on device");
    EXPECT_EQ(read_file(DATABASE_FILE_NAME), before);
    EXPECT_EQ(file_count(), 1u);
}

TEST_F(CrampedVault, ReadOnlyDirectoryLeavesTheOldFileIntact) {
    ASSERT_TRUE(save_database(DATABASE_FILE_NAME, "master", {{"bank", "1"}}).saved);
    const Secret before = read_file(DATABASE_FILE_NAME);
    ASSERT_EQ(mount(nullptr, ".", nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);

    const SaveResult result = save_database(DATABASE_FILE_NAME, "master", {{"bank", "2"}});
    EXPECT_FALSE(result.saved);
    EXPECT_EQ(result.problem, "Read-only file system");
    EXPECT_EQ(read_file(DATABASE_FILE_NAME), before);
    EXPECT_EQ(file_count(), 1u);
}
