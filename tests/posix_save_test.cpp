// Saving where the file system fights back. Mounting needs root, which CI
// has; elsewhere these tests are skipped.

#include <sys/mount.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "temp_directory.h"
#include "vault/database.h"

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
            database["key" + std::to_string(i)] = std::string(40, 'p');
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

using SavedFile = InTempDirectory;

TEST_F(SavedFile, IsPrivateToItsOwner) {
    ASSERT_TRUE(save_database("master", {{"a", "1"}}));
    struct stat info {};
    ASSERT_EQ(stat(DATABASE_FILE_NAME.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(CrampedVault, DiskFullLeavesTheOldFileIntact) {
    ASSERT_TRUE(save_database("master", {{"bank", "1"}}));
    const std::string before = read_file(DATABASE_FILE_NAME);

    EXPECT_FALSE(save_database("master", large_table()));
    EXPECT_EQ(read_file(DATABASE_FILE_NAME), before);
    EXPECT_EQ(file_count(), 1u);
}

TEST_F(CrampedVault, ReadOnlyDirectoryLeavesTheOldFileIntact) {
    ASSERT_TRUE(save_database("master", {{"bank", "1"}}));
    const std::string before = read_file(DATABASE_FILE_NAME);
    ASSERT_EQ(mount(nullptr, ".", nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);

    EXPECT_FALSE(save_database("master", {{"bank", "2"}}));
    EXPECT_EQ(read_file(DATABASE_FILE_NAME), before);
    EXPECT_EQ(file_count(), 1u);
}
