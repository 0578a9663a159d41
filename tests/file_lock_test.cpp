/*
 * Takes real file locks in a temporary directory, from several FileLock objects in one process,
 * and checks that a lock that is not held carries a result saying why.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "platform/clipboard.h"
#include "platform/files.h"
#include "platform/system.h"
#include "temp_directory.h"

using namespace vardeko;

using FileLockTest = InTempDirectory;

TEST_F(FileLockTest, IsHeldByOneAtATimeAndLeavesNoFileBehind) {
    // The optional lets reset() release the lock in mid-test, so the file's absence can be checked
    // before the third lock creates it again.
    std::optional<FileLock> first;
    first.emplace(at("vault.lock"));
    ASSERT_TRUE(first->held()) << first->result().problem;
    {
        const FileLock second(at("vault.lock"), std::chrono::milliseconds(100));
        EXPECT_FALSE(second.held());
        EXPECT_EQ(second.result().problem, "another vardeko is saving it");
    }
    first.reset();
    EXPECT_FALSE(std::filesystem::exists(at("vault.lock")));
    const FileLock third(at("vault.lock"), std::chrono::milliseconds(100));
    EXPECT_TRUE(third.held());
}

// The reason names the lock file, not the vault: the vault itself may be
// fine.
TEST_F(FileLockTest, SaysWhichFileItCannotTakeAndWhy) {
    // A directory standing at the lock's own name cannot be taken as a lock file; the other case
    // fails because its folder does not exist.
    std::filesystem::create_directory(at("directory.lock"));
    struct Case {
        std::string lock;
        std::string problem_start;
    };
    const Case cases[] = {
        {at("no-such-folder/vault.lock"), "cannot take the lock " + at("no-such-folder/vault.lock") + ": "},
        {at("directory.lock"), "cannot take the lock " + at("directory.lock") + ": "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lock);
        const FileLock lock(c.lock, std::chrono::milliseconds(100));
        EXPECT_FALSE(lock.held());
        EXPECT_TRUE(lock.result().problem.starts_with(c.problem_start)) << lock.result().problem;
        // More than three characters must follow the prefix, so a bare or token reason fails while
        // the system's wording stays open.
        EXPECT_GT(lock.result().problem.size(), c.problem_start.size() + 3);
    }
}
