// What the start-up makes of a typed master password: the check record
// beside the vault, and whether the entries read as a vault.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "dialogue.h"
#include "sample_vaults.h"

using namespace vardeko;
using namespace dialogue;

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

const std::string DOUBT_END =
    " but the entries behind it do not read as a vault: the password may be mistyped (one that begins like the "
    "master password does this), and saving would replace the vault with what it decrypts to\nOpen it anyway?: ";

}  // namespace

TEST_F(Dialogue, APasswordThatOnlyBeginsLikeTheMasterPasswordIsQuestioned) {
    struct Case {
        std::string answer;
        bool opens_garbled;
    };
    for (const Case& c : {Case{"n", false}, Case{"Y", false}, Case{"y", true}, Case{"yes", true}}) {
        SCOPED_TRACE(c.answer);
        given_vault_from_elsewhere("NewMaster99", seventeen_entries());
        FakeSystem fake(c.answer + " save exit");
        fake.type("NewMasterXX\r");
        if (!c.opens_garbled) {
            fake.type("NewMaster99\r");
        }
        EXPECT_EQ(run(fake), 0);
        const std::string announce = "Database file exists. Prompting for password...\n";
        const std::string DOUBT = "The password matches the start of " + vault_ + DOUBT_END;
        if (c.opens_garbled) {
            EXPECT_THAT(fake.out.str(), HasSubstr(entry("NewMasterXX") + DOUBT + "Created database loaded!\n"));
            EXPECT_THAT(fake.sleeps, IsEmpty());
        } else {
            EXPECT_THAT(fake.out.str(), HasSubstr(entry("NewMasterXX") + DOUBT + "Invalid password...\n" + announce +
                                                  entry("NewMaster99") + "Created database loaded!\n"));
            EXPECT_THAT(fake.sleeps, ElementsAre(1));
            EXPECT_EQ(vault_contents("NewMaster99"), seventeen_entries());
        }
        EXPECT_FALSE(fake.keyboard_open);
    }
}

// The record vardeko keeps beside a legacy vault it wrote tells a password
// that only begins like the master password from the master password: no
// question, and once a line on how a changed record would be got rid of.
TEST_F(Dialogue, BesideItsCheckRecordAWrongPasswordIsRefusedOutright) {
    given_vault("NewMaster99", seventeen_entries());
    const Secret before = read_file(vault_);
    FakeSystem fake("exit");
    fake.type("NewMasterXX\rNewMasterXY\rNewMaster99\r");
    EXPECT_EQ(run(fake), 0);
    const std::string announce = "Database file exists. Prompting for password...\n";
    EXPECT_THAT(fake.out.str(),
                HasSubstr(announce + entry("NewMasterXX") + "Invalid password...\nThe check record " + vault_ +
                          ".check refused this password, which opens the start of the vault; if the record was "
                          "changed, remove it to be asked instead\n" +
                          announce + entry("NewMasterXY") + "Invalid password...\n" + announce +
                          entry("NewMaster99") + "Created database loaded!\n"));
    EXPECT_THAT(fake.sleeps, ElementsAre(1, 2));
    EXPECT_EQ(read_file(vault_), before);
}

// A wrong password whose entries happen to read as a vault (few entries, a
// typo late in the password), or a record someone changed: the record and
// the file disagree, and the user is asked, never opened silently, never
// locked out.
TEST_F(Dialogue, WhenTheRecordAndTheEntriesDisagreeTheUserIsAsked) {
    given_vault("abcdefgh12", {{"one", "1"}, {"three", "3"}, {"two", "2"}});
    const Secret before = read_file(vault_);
    FakeSystem fake("n print exit");
    fake.type("abcdefgh13\rabcdefgh12\r");
    EXPECT_EQ(run(fake), 0);
    const std::string announce = "Database file exists. Prompting for password...\n";
    EXPECT_THAT(fake.out.str(),
                HasSubstr(announce + entry("abcdefgh13") + "The check record " + vault_ +
                          ".check says this is not the master password of " + vault_ +
                          ", but the entries behind it read as a vault: the password may be mistyped, or the record "
                          "was changed; saving would put the vault under this password\nOpen it anyway?: "
                          "Invalid password...\n" +
                          announce + entry("abcdefgh12") + "Created database loaded!\n"));
    EXPECT_THAT(fake.out.str(), HasSubstr("Enter Command: one\nthree\ntwo\nEnter Command: "));
    EXPECT_THAT(fake.sleeps, ElementsAre(1));
    EXPECT_EQ(read_file(vault_), before);
}

// A record that was written for other bytes says nothing: the file came
// from elsewhere, and the entries are judged as they read.
TEST_F(Dialogue, AStaleCheckRecordIsNotTrusted) {
    given_vault("NewMaster99", seventeen_entries());
    const Secret record = read_file(vault_ + ".check");
    Database other = seventeen_entries();
    other.set("one-more", "entry");
    given_vault_from_elsewhere("NewMaster99", other);
    write_file(vault_ + ".check", std::string(record.data(), record.size()));
    FakeSystem fake("n exit");
    fake.type("NewMasterXX\rNewMaster99\r");
    EXPECT_EQ(run(fake), 0);
    EXPECT_THAT(fake.out.str(), HasSubstr("The password matches the start of " + vault_ + DOUBT_END));
}

TEST_F(Dialogue, TheRightPasswordOpensWithoutAQuestion) {
    given_vault("NewMaster99", seventeen_entries());
    FakeSystem fake("exit");
    fake.type("NewMaster99\r");
    EXPECT_EQ(run(fake), 0);
    EXPECT_EQ(fake.out.str(), BANNER + "Database file exists. Prompting for password...\n" + entry("NewMaster99") +
                                  "Created database loaded!\n" + MENU + "Enter Command: ");
}
