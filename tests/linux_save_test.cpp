// Saving on Linux: the attributes a vault carries besides its mode.

#include <sys/stat.h>
#include <sys/xattr.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "printers.h"
#include "temp_directory.h"
#include "vault/vault_file.h"

using namespace vardeko;

using LinuxSave = InTempDirectory;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Runs an acl tool; false where it is missing, which fails the test only
// where the tools are required.
bool acl_tool(const std::string& command) {
    const bool ran = std::system((command + " 2>/dev/null").c_str()) == 0;
    if (std::getenv("VARDEKO_REQUIRE_TOOLS") != nullptr) {
        EXPECT_TRUE(ran) << command << ": setfacl and getfacl (Debian's acl) are needed here";
    }
    return ran;
}

}  // namespace

// The vault's extended attributes and ACL come along to the new file: an
// ACL that lets one other user read it must not turn into access for the
// whole group.
TEST_F(LinuxSave, KeepsTheVaultsAclAndExtendedAttributes) {
    ASSERT_TRUE(save_database(vault_, "master", {{"a", "1"}}).ok());
    if (setxattr(vault_.c_str(), "user.origin", "synced", 6, 0) != 0) {
        GTEST_SKIP() << "this file system keeps no extended attributes";
    }
    const std::string acl = "setfacl -m u:nobody:r,g::--- " + vault_ + " 2>/dev/null";
    const bool has_acl = std::system(acl.c_str()) == 0;
    if (std::getenv("VARDEKO_REQUIRE_TOOLS") != nullptr) {
        ASSERT_TRUE(has_acl) << "setfacl (Debian's acl) is needed here";
    }
    struct stat before {};
    ASSERT_EQ(stat(vault_.c_str(), &before), 0);
    ASSERT_TRUE(save_database(vault_, "master", {{"a", "2"}}, load_database(vault_).identity).ok());
    struct stat after {};
    ASSERT_EQ(stat(vault_.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 0777, before.st_mode & 0777);
    char origin[16] = {};
    EXPECT_EQ(getxattr(vault_.c_str(), "user.origin", origin, sizeof origin), 6);
    EXPECT_STREQ(origin, "synced");
    if (has_acl) {
        EXPECT_GT(getxattr(vault_.c_str(), "system.posix_acl_access", nullptr, 0), 0);
        const std::string listing = "getfacl -cp " + vault_ + " > " + at("acl");
        ASSERT_EQ(std::system(listing.c_str()), 0);
        const std::string acl_text(read_file(at("acl")));
        EXPECT_NE(acl_text.find("user:nobody:r--"), std::string::npos) << acl_text;
        EXPECT_NE(acl_text.find("group::---"), std::string::npos) << acl_text;
    }
}

// A default ACL on the vault's directory is inherited by every file made
// there: the new vault must not pick up an entry (here another user's
// read access) that the file it replaces did not have, nor a new vault one
// that a private file would not.
TEST_F(LinuxSave, TakesNoEntryFromTheDirectorysDefaultAcl) {
    struct Case {
        const char* what;
        bool existing_vault;
        mode_t mode;
    };
    const Case cases[] = {{"a vault of mode 0640", true, 0640}, {"a new vault", false, 0600}};
    if (!acl_tool("setfacl -d -m u:nobody:rw " + directory_.string())) {
        GTEST_SKIP() << "setfacl is missing or this file system keeps no ACL";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(vault_);
        FileIdentity identity;
        if (c.existing_vault) {
            ASSERT_TRUE(save_database(vault_, "master", {{"a", "1"}}).ok());
            ASSERT_TRUE(acl_tool("setfacl -b " + vault_));
            ASSERT_EQ(chmod(vault_.c_str(), c.mode), 0);
            identity = load_database(vault_).identity;
        }
        ASSERT_TRUE(save_database(vault_, "master", {{"a", "2"}}, identity).ok());
        ASSERT_TRUE(acl_tool("getfacl -cp " + vault_ + " > " + at("acl")));
        EXPECT_THAT(std::string(read_file(at("acl"))), Not(HasSubstr("nobody")));
        struct stat after {};
        ASSERT_EQ(stat(vault_.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 0777, c.mode);
    }
}
