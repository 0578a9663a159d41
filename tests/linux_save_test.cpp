// Saving on Linux: the attributes a vault carries besides its mode.

#include <sys/stat.h>
#include <sys/xattr.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "printers.h"
#include "temp_directory.h"
#include "vault/vault_file.h"

using namespace vardeko;

using LinuxSave = InTempDirectory;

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
