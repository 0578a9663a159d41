// Where the save locks of vaults in directories that others may write
// live: the directory VARDEKO_RUNTIME_DIR names, only while it is the
// user's alone, else the user's own under the home directory, whatever
// the rest of the environment says.

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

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

TEST_F(LockDirectory, ThePlaceIsTheUsersWhateverTheEnvironmentSays) {
    const KeptVariable chosen_kept("VARDEKO_RUNTIME_DIR");
    const KeptVariable runtime_kept("XDG_RUNTIME_DIR");
    const KeptVariable temporary_kept("TMPDIR");
    const KeptVariable home_kept("HOME");
    // The vault in a directory that anyone may write.
    ASSERT_EQ(chmod(directory_.c_str(), 01777), 0);
    std::filesystem::create_directory(at("private"));
    ASSERT_EQ(chmod(at("private").c_str(), 0700), 0);
    // What once picked the place picks nothing now.
    unsetenv("VARDEKO_RUNTIME_DIR");
    setenv("XDG_RUNTIME_DIR", at("private").c_str(), 1);
    setenv("TMPDIR", "tmp", 1);
    setenv("HOME", at("private").c_str(), 1);
    const passwd* const user = getpwuid(geteuid());
    ASSERT_NE(user, nullptr);
    std::string lock;
    ASSERT_TRUE(save_lock_path(vault_, lock).ok());
    EXPECT_TRUE(lock.starts_with(std::string(user->pw_dir) + "/.local/state/vardeko/")) << lock;
    struct stat place {};
    ASSERT_EQ(stat((std::string(user->pw_dir) + "/.local/state/vardeko").c_str(), &place), 0);
    EXPECT_EQ(place.st_mode & 07777, 0700u);

    struct Case {
        const char* what;
        std::string chosen;
        mode_t mode;
        // What the refusal says; empty when the place is used.
        std::string why;
    };
    const Case cases[] = {
        {"private", at("chosen-0700"), 0700, ""},
        {"readable by others", at("chosen-0755"), 0755, "its mode is 0755, not 0700"},
        {"writable by others", at("chosen-0777"), 0777, "its mode is 0777, not 0700"},
        {"a link to a private directory", at("chosen-link"), 0, "it is a link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.mode == 0) {
            std::filesystem::create_directory_symlink(at("private"), c.chosen);
        } else {
            std::filesystem::create_directory(c.chosen);
            ASSERT_EQ(chmod(c.chosen.c_str(), c.mode), 0);
        }
        setenv("VARDEKO_RUNTIME_DIR", c.chosen.c_str(), 1);
        lock.clear();
        const Result placed = save_lock_path(vault_, lock);
        if (c.why.empty()) {
            ASSERT_TRUE(placed.ok()) << placed.problem;
            EXPECT_TRUE(lock.starts_with(c.chosen + "/")) << lock;
        } else {
            EXPECT_FALSE(placed.ok());
            EXPECT_EQ(placed.problem, "cannot take the lock for " + vault_ + ": " + c.chosen +
                                          ", where the locks of vaults in directories that others may write live, "
                                          "cannot be used: " + c.why +
                                          " (VARDEKO_RUNTIME_DIR names it); name a directory of yours with mode 0700");
        }
    }
}
