// Where the save locks of vaults in directories that others may write
// live: the login's runtime directory only while it is the user's alone,
// else one of the user's own under the temporary directory.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/files.h"
#include "temp_directory.h"

using namespace vardeko;

namespace {

// The environment's value of `name` is put back after the test.
class KeptVariable {
public:
    explicit KeptVariable(const char* name) : name_(name) {
        if (const char* value = std::getenv(name)) {
            value_ = value;
        }
    }
    ~KeptVariable() {
        if (value_) {
            setenv(name_, value_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    KeptVariable(const KeptVariable&) = delete;
    KeptVariable& operator=(const KeptVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> value_;
};

}  // namespace

using LockDirectory = InTempDirectory;

TEST_F(LockDirectory, TheRuntimeDirectoryHoldsTheLocksOnlyWhileItIsTheUsersAlone) {
    const KeptVariable runtime_kept("XDG_RUNTIME_DIR");
    const KeptVariable temporary_kept("TMPDIR");
    // The vault in a directory that anyone may write.
    ASSERT_EQ(chmod(directory_.c_str(), 01777), 0);
    std::filesystem::create_directory(at("tmp"));
    setenv("TMPDIR", at("tmp").c_str(), 1);
    std::filesystem::create_directory(at("private"));
    ASSERT_EQ(chmod(at("private").c_str(), 0700), 0);
    struct Case {
        const char* what;
        std::string runtime;
        mode_t mode;
        bool used;
    };
    const Case cases[] = {
        {"private", at("runtime-0700"), 0700, true},
        {"readable by others", at("runtime-0755"), 0755, false},
        {"writable by others", at("runtime-0777"), 0777, false},
        {"a link to a private directory", at("runtime-link"), 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.mode == 0) {
            std::filesystem::create_directory_symlink(at("private"), c.runtime);
        } else {
            std::filesystem::create_directory(c.runtime);
            ASSERT_EQ(chmod(c.runtime.c_str(), c.mode), 0);
        }
        setenv("XDG_RUNTIME_DIR", c.runtime.c_str(), 1);
        std::string lock;
        ASSERT_TRUE(save_lock_path(vault_, lock).ok());
        EXPECT_EQ(lock.starts_with(c.runtime + "/"), c.used) << lock;
        EXPECT_EQ(lock.starts_with(at("tmp") + "/"), !c.used) << lock;
    }
}
