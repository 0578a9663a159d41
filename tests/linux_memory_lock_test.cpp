// Secrets kept out of swap: the pages of the wiping allocator's blocks are
// locked while they are handed out (Linux's /proc shows how much is), and
// nothing fails where the system refuses.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/memory_lock.h"
#include "platform/secret.h"

using namespace vardeko;

namespace {

// The process's locked memory, in KiB.
long locked_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmLck:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// Whether this process may lock a MiB at all (root, or a limit that allows it).
bool may_lock_a_mib() {
    rlimit limit{};
    getrlimit(RLIMIT_MEMLOCK, &limit);
    return geteuid() == 0 || limit.rlim_cur >= 2 * 1024 * 1024;
}

}  // namespace

TEST(MemoryLock, ASecretsPagesAreLockedWhileItLives) {
    if (VARDEKO_SANITIZED) {
        GTEST_SKIP() << "the address sanitizer makes mlock do nothing";
    }
    if (!may_lock_a_mib()) {
        GTEST_SKIP() << "RLIMIT_MEMLOCK does not allow a MiB here";
    }
    const long before = locked_kib();
    {
        Secret vault(1024 * 1024, 'x');
        EXPECT_GE(locked_kib() - before, 1024);
    }
    EXPECT_EQ(locked_kib(), before);
}

// Two blocks on one page: releasing the first must not unlock the page
// that the second still holds.
TEST(MemoryLock, APageTwoBlocksShareStaysLockedUntilBothAreReleased) {
    if (VARDEKO_SANITIZED) {
        GTEST_SKIP() << "the address sanitizer makes mlock do nothing";
    }
    if (!may_lock_a_mib()) {
        GTEST_SKIP() << "RLIMIT_MEMLOCK does not allow a MiB here";
    }
    const std::size_t page = memory_page_size();
    char* const memory = static_cast<char*>(std::aligned_alloc(page, 2 * page));
    ASSERT_NE(memory, nullptr);
    const long before = locked_kib();
    const long page_kib = static_cast<long>(page / 1024);
    lock_in_memory(memory + 16, 32);
    lock_in_memory(memory + 100, page);  // this page and the next
    EXPECT_EQ(locked_kib() - before, 2 * page_kib);
    unlock_in_memory(memory + 16, 32);
    EXPECT_EQ(locked_kib() - before, 2 * page_kib);
    unlock_in_memory(memory + 100, page);
    EXPECT_EQ(locked_kib(), before);
    std::free(memory);
}

// Where no page may be locked (no right to, and a limit of nothing),
// secrets are handed out and used all the same.
TEST(MemoryLock, NothingFailsWhereTheSystemRefuses) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit nothing{0, 0};
        setrlimit(RLIMIT_MEMLOCK, &nothing);
        // Root's right to lock beyond the limit goes with its identity.
        if (geteuid() == 0 && setuid(65534) != 0) {
            _exit(3);
        }
        Secret vault(1024 * 1024, 'x');
        vault += "more";
        const bool whole = vault.size() == 1024 * 1024 + 4 && vault.back() == 'e';
        _exit(whole && locked_kib() == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
