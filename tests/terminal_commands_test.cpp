// delete, rename and find through the built program, and a delete while
// another run saves.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "terminal_session.h"

using namespace vardeko;
using namespace terminal;

using ::testing::EndsWith;
using ::testing::Optional;

// Types commands into the built program on a pseudo-terminal and checks both what the screen shows
// and what the vault file holds afterwards. save_database prepares a vault, start and unlock open
// it, and command types at the command prompt, while send_keys answers questions once expect has
// seen them. Waiting for each reply keeps the steps in order, above all where two sessions share
// one vault and the order of their saves is what is tested. contents_of then reads the file
// without going through the session.
TEST_F(Terminal, DeleteAndRenameLastAcrossASaveAndAReopening) {
    ASSERT_TRUE(save_database(vault_, "mp-long-enough", {{"bank", "1"}, {"mail", "2"}, {"typo", "3"}}).ok());
    start();
    unlock("mp-long-enough");
    command("delete typo");
    ASSERT_TRUE(expect(session_, "Delete <typo>?: "));
    send_keys(session_, "y\r");
    ASSERT_TRUE(expect(session_, "Password has been deleted for: typo\r\n"));
    command("rename mail email");
    ASSERT_TRUE(expect(session_, "Key <mail> has been renamed to: email\r\n"));
    command("save");
    ASSERT_TRUE(expect(session_, "Save successful: true\r\n"));
    command("exit");
    EXPECT_EQ(wait_for_exit(session_), 0);
    EXPECT_EQ(contents_of(vault_, "mp-long-enough"), (Database{{"bank", "1"}, {"email", "2"}}));

    // A second run has nothing in memory from the first, so print shows what was saved.
    start();
    unlock("mp-long-enough");
    command("print");
    EXPECT_THAT(expect(session_, "Enter Command: "), Optional(EndsWith("print\r\nbank\r\nemail\r\nEnter Command: ")));
}

// Writes the legacy plaintext by hand, as key,password pairs joined by colons after the marker,
// with keys from login-100000 to login-199999. The expected lines are gathered in the same
// ascending order, for instance login-104242 and login-142420.
TEST_F(Terminal, FindAmongAHundredThousandKeys) {
    std::string plaintext = DATABASE_MARKER;
    std::string expected;
    for (int i = 0; i < 100'000; ++i) {
        const std::string key = "login-" + std::to_string(100'000 + i);
        plaintext += (i == 0 ? "" : ":") + key + ",pw";
        if (key.find("4242") != std::string::npos) {
            expected += key + "\r\n";
        }
    }
    // vault_ already contains the directory; joining an absolute path to directory_ gives that
    // path unchanged.
    write_file(vault_, xor_cipher("mp-long-enough", Secret(plaintext)));
    start();
    unlock("mp-long-enough");
    command("find 4242");
    // An exact match, so a key too many, a missing one or another order fails.
    EXPECT_THAT(expect(session_, "Enter Command: "),
                Optional(std::string("find 4242\r\n(Find) Enter Text: 4242\r\n" + expected + "Enter Command: ")));
    // Sent directly because the expect above has already consumed the command prompt. The capitals
    // must still match the lower-case keys, and 19999 leaves the ten from login-199990 to
    // login-199999.
    send_keys(session_, "find LOGIN-19999\r");
    EXPECT_THAT(expect(session_, "Enter Command: "),
                Optional(EndsWith("Enter Text: LOGIN-19999\r\nlogin-199990\r\nlogin-199991\r\nlogin-199992\r\nlogin-199993\r\n"
                                  "login-199994\r\nlogin-199995\r\nlogin-199996\r\nlogin-199997\r\nlogin-199998\r\n"
                                  "login-199999\r\nEnter Command: ")));
}

// One run deletes a key while another saves changes of its own; the key
// stays deleted when the vault is opened again.
TEST_F(Terminal, AKeyDeletedInOneRunStaysDeletedWhileAnotherSaves) {
    ASSERT_TRUE(save_database(vault_, "mp-long-enough", {{"bank", "1"}, {"old", "2"}}).ok());
    PtySession& a = session_;
    start();
    unlock("mp-long-enough");
    PtySession b;
    // A fatal failure inside the helper returns from the helper alone; this macro ends the test as
    // well. Both sessions have now loaded the vault with "old" in it.
    ASSERT_NO_FATAL_FAILURE(start_beside(b, "mp-long-enough"));
    command(a, "delete old");
    ASSERT_TRUE(expect(a, "Delete <old>?: "));
    send_keys(a, "y\r");
    command(b, "set shop");
    type_new_password(b, "3");
    // The deletion in a is not saved yet, so the file that b writes still has "old" in it.
    command(b, "save");
    ASSERT_TRUE(expect(b, "Save successful: true\r\n"));
    // This save meets b's file: it has to take over shop without bringing "old" back or reporting
    // it as new.
    command(a, "save");
    EXPECT_THAT(expect(a, "Save successful: true\r\n"),
                Optional(EndsWith("Took from another save of vardeko_db: shop (new)\r\nSave successful: true\r\n")));
    end_session(b);
    EXPECT_EQ(contents_of(vault_, "mp-long-enough"), (Database{{"bank", "1"}, {"shop", "3"}}));
}

// Deletions and renames by one run survive a later save by another, and by
// the same run saving again with nothing changed.
TEST_F(Terminal, KeysDeletedOrRenamedElsewhereStayGoneAtTheNextSave) {
    ASSERT_TRUE(save_database(vault_, "mp-long-enough", {{"k1", "1"}, {"k2", "2"}, {"k3", "3"}}).ok());
    PtySession& a = session_;
    start();
    unlock("mp-long-enough");
    PtySession b;
    ASSERT_NO_FATAL_FAILURE(start_beside(b, "mp-long-enough"));
    command(b, "delete k2");
    ASSERT_TRUE(expect(b, "Delete <k2>?: "));
    send_keys(b, "y\r");
    command(b, "rename k3 k4");
    ASSERT_TRUE(expect(b, "Key <k3> has been renamed to: k4\r\n"));
    command(b, "save");
    ASSERT_TRUE(expect(b, "Save successful: true\r\n"));
    // a still holds k2 and k3 from its own start, and a plain write of its memory would put them
    // back.
    command(a, "set k5");
    type_new_password(a, "5");
    command(a, "save");
    // A rename made elsewhere arrives as one key deleted and one new; k4 keeps k3's password.
    EXPECT_THAT(expect(a, "Save successful: true\r\n"),
                Optional(EndsWith("Took from another save of vardeko_db: k2 (deleted), k3 (deleted), k4 (new)\r\n"
                                  "Save successful: true\r\n")));
    EXPECT_EQ(contents_of(vault_, "mp-long-enough"), (Database{{"k1", "1"}, {"k4", "3"}, {"k5", "5"}}));

    command(b, "delete k1");
    ASSERT_TRUE(expect(b, "Delete <k1>?: "));
    send_keys(b, "y\r");
    command(b, "save");
    ASSERT_TRUE(expect(b, "Save successful: true\r\n"));
    // a has changed nothing since its last save, yet has to notice that k1 is gone instead of
    // writing it back. That k5 is not reported as deleted shows that b's save kept it.
    command(a, "save");
    EXPECT_THAT(expect(a, "Save successful: true\r\n"),
                Optional(EndsWith("Took from another save of vardeko_db: k1 (deleted)\r\nSave successful: true\r\n")));
    EXPECT_EQ(contents_of(vault_, "mp-long-enough"), (Database{{"k4", "3"}, {"k5", "5"}}));
    end_session(b);
}

// Another keeper's passwords in, every password out, through the program.
TEST_F(Terminal, ImportThenExportThroughTheProgram) {
    ASSERT_TRUE(save_database(vault_, "mp-long-enough", {{"bank", "1"}}).ok());
    // Starts with a UTF-8 byte order mark, which must not hide the first column's name.
    write_file("in.csv", "\xEF\xBB\xBF\"url\",\"username\",\"password\",\"httpRealm\"\r\n"
                         "\"https://mail.example/\",\"me\",\"m 1\",\"\"\r\n");
    start();
    unlock("mp-long-enough");
    command("import in.csv");
    // The vault is in the legacy format, so the url and the username are the two fields that
    // cannot be kept. The empty httpRealm is not counted.
    ASSERT_TRUE(expect(session_, "Read in.csv as Firefox's export\r\n"
                                 "1 entry to import, 0 replace existing entries, 0 rows skipped\r\n"
                                 "2 fields of 1 entry cannot be kept in the legacy format; seal the vault first "
                                 "(seal) to keep them\r\n"
                                 "Import them?: "));
    send_keys(session_, "y\r");
    ASSERT_TRUE(expect(session_, "Imported 1 entry\r\n"));
    // Export runs before save, so its two entries come from the session's memory while the file
    // still has one.
    command("export out.csv");
    ASSERT_TRUE(expect(session_, "Write every password in plain text to out.csv?: "));
    send_keys(session_, "y\r");
    ASSERT_TRUE(expect(session_, "Exported 2 entries to out.csv\r\n"));
    command("save");
    ASSERT_TRUE(expect(session_, "Save successful: true\r\n"));
    // Username and URL are empty for mail.example because the import dropped them; the entry's
    // title comes from the url's host.
    EXPECT_EQ(std::string(read_file("out.csv")),
              "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\",\"Icon\",\"Last Modified\",\"Created\"\r\n"
              "\"Root\",\"bank\",\"\",\"1\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n"
              "\"Root\",\"mail.example\",\"\",\"m 1\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n");
    EXPECT_EQ(contents_of(vault_, "mp-long-enough"), (Database{{"bank", "1"}, {"mail.example", "m 1"}}));
}
