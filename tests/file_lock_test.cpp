#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "platform/platform.h"
#include "temp_directory.h"

using namespace vardeko;

using FileLockTest = InTempDirectory;

TEST_F(FileLockTest, IsHeldByOneAtATimeAndLeavesNoFileBehind) {
    std::optional<FileLock> first;
    first.emplace(at("vault.lock"));
    ASSERT_TRUE(first->held()) << first->problem();
    {
        const FileLock second(at("vault.lock"), std::chrono::milliseconds(100));
        EXPECT_FALSE(second.held());
        EXPECT_EQ(second.problem(), "another vardeko is saving it");
    }
    first.reset();
    EXPECT_FALSE(std::filesystem::exists(at("vault.lock")));
    const FileLock third(at("vault.lock"), std::chrono::milliseconds(100));
    EXPECT_TRUE(third.held());
}

TEST_F(FileLockTest, SaysWhyItCannotBeTaken) {
    const FileLock lock(at("no-such-folder/vault.lock"), std::chrono::milliseconds(100));
    EXPECT_FALSE(lock.held());
    EXPECT_FALSE(lock.problem().empty());
}
