// The vault under ordinary mistakes, through the built program in a
// pseudo-terminal: typos, two runs, links, files that cannot be used,
// memory that runs out.

#include <signal.h>
#include <sys/stat.h>
#include <termios.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "sample_vaults.h"
#include "terminal_session.h"

using namespace vardeko;
using namespace terminal;

using ::testing::EndsWith;
using ::testing::UnorderedElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Optional;

// The two typos share the first nine and first seven characters of NewMaster99. With no check
// record the run can't call them wrong by itself, so it has to ask before it opens what they
// decrypt to.
TEST_F(Terminal, APasswordThatOnlyBeginsLikeTheMasterPasswordIsNotTakenSilently) {
    ASSERT_TRUE(save_database(vault_, "NewMaster99", seventeen_entries()).ok());
    // A vault from elsewhere: without its check record only the entries
    // can tell.
    std::filesystem::remove(vault_ + ".check");
    for (const std::string typo : {"NewMasterXX", "NewMast"}) {
        SCOPED_TRACE(typo);
        start();
        ASSERT_TRUE(expect(session_, PROMPT));
        send_keys(session_, typo + "\r");
        ASSERT_TRUE(expect(session_, "and saving would replace the vault with what it decrypts to\r\nOpen it anyway?: "));
        // Answering n counts as a wrong password and leaves the run waiting for another attempt,
        // so each round has to end its session itself.
        send_keys(session_, "n\r");
        // The answer shows as it is typed.
        ASSERT_TRUE(expect(session_, "n\r\nInvalid password...\r\n"));
        end_session(session_);
    }
    start();
    // The right password must open the same vault with no question, even though the record is
    // still gone. The comparison with the 17 entries plus extra then shows that the refused typos
    // changed nothing.
    unlock("NewMaster99");
    command("set extra");
    type_new_password("pw");
    command("save");
    ASSERT_TRUE(expect(session_, "Save successful: true\r\n"));
    Database expected = seventeen_entries();
    expected.set("extra", "pw");
    EXPECT_EQ(contents_of(vault_, "NewMaster99"), expected);
    end_session(session_);

    // Saved here, the vault has its record, and the typo is simply wrong.
    start();
    ASSERT_TRUE(expect(session_, PROMPT));
    send_keys(session_, "NewMasterXX\r");
    ASSERT_TRUE(expect(session_, "\r\nInvalid password...\r\n"));
    // The refusal does not end the run: the right password is accepted at the next prompt of the
    // same session.
    unlock("NewMaster99");
    command("print");
    EXPECT_TRUE(expect(session_, "extra\r\n"));
}

TEST_F(Terminal, TwoRunsOnOneVaultKeepBothSidesEntries) {
    for (const bool at_once : {false, true}) {
        SCOPED_TRACE(at_once ? "saving at the same moment" : "saving in turn");
        // Each round writes the vault again with old alone, so the second round does not start
        // from the first one's merged entries.
        ASSERT_TRUE(save_database(vault_, "mp", {{"old", "1"}}).ok());
        // The name a refers to the fixture's own session, so start(), unlock() and command()
        // without a session argument act on run A.
        PtySession& a = session_;
        start();
        unlock("mp");
        PtySession b;
        // B opens the vault before either run saves, so both start from old alone and neither
        // knows of the other's entry. Otherwise the second save would have nothing to merge.
        ASSERT_NO_FATAL_FAILURE(start_beside(b, "mp"));

        command(a, "set alpha");
        type_new_password(a, "a");
        ASSERT_TRUE(expect(a, "Password has been set for: alpha\r\n"));
        command(b, "set beta");
        type_new_password(b, "b");
        ASSERT_TRUE(expect(b, "Password has been set for: beta\r\n"));

        // Either run may write first here, so which one reports taking the other's entry is not
        // fixed. Only the two successes and the merged contents can be checked.
        if (at_once) {
            command(a, "save");
            command(b, "save");
            EXPECT_TRUE(expect(a, "Save successful: true\r\n"));
            EXPECT_TRUE(expect(b, "Save successful: true\r\n"));
        } else {
            command("save");
            EXPECT_THAT(expect(a, "Save successful: true\r\n"), Optional(std::string("save\r\nSave successful: true\r\n")));
            send_keys(b, "save\r");
            // B's prompt has not been read yet and comes before the echoed command, so only the
            // end of the output is compared.
            EXPECT_THAT(expect(b, "Save successful: true\r\n"),
                        Optional(EndsWith("Took from another save of vardeko_db: alpha (new)\r\nSave successful: true\r\n")));
        }
        EXPECT_EQ(contents_of(vault_, "mp"), (Database{{"alpha", "a"}, {"beta", "b"}, {"old", "1"}}));
        end_session(b);
        end_session(a);
        // Neither a temporary file nor a lock file may stay beside the vault after the saves.
        EXPECT_THAT(file_names(), UnorderedElementsAre(DATABASE_FILE_NAME, DATABASE_FILE_NAME + ".check"));
    }
}

// Run A saves bank, run B started after that saves a newer bank and
// leaves; A's next save must not bring A's older bank back.
TEST_F(Terminal, ARunThatSavedOnceNoLongerOverridesALaterSave) {
    ASSERT_TRUE(save_database(vault_, "mp", {{"old", "1"}}).ok());
    PtySession& a = session_;
    start();
    unlock("mp");
    command(a, "set bank");
    type_new_password(a, "bank-v1");
    command(a, "save");
    // From here bank-v1 is saved and no longer a pending change of A. If A went on treating it as
    // its own edit, its next save would overwrite B's bank-v2.
    ASSERT_TRUE(expect(a, "Save successful: true\r\n"));

    PtySession b;
    ASSERT_NO_FATAL_FAILURE(start_beside(b, "mp"));
    command(b, "set bank");
    // The question shows that B loaded the bank A had just saved, so B's value is a change to an
    // existing entry and not a new one.
    ASSERT_TRUE(expect(b, "do you want to reset?: "));
    send_keys(b, "y\r");
    type_new_password(b, "bank-v2");
    command(b, "save");
    ASSERT_TRUE(expect(b, "Save successful: true\r\n"));
    command(b, "exit");
    EXPECT_EQ(wait_for_exit(b), 0);

    command(a, "set shop");
    type_new_password(a, "s");
    command(a, "save");
    // Only shop is pending in A, so bank is taken from the file and reported as changed, not as
    // new.
    EXPECT_THAT(expect(a, "Save successful: true\r\n"),
                Optional(EndsWith("Took from another save of vardeko_db: bank (changed)\r\nSave successful: true\r\n")));
    EXPECT_EQ(contents_of(vault_, "mp"), (Database{{"bank", "bank-v2"}, {"old", "1"}, {"shop", "s"}}));
}

// A save that cannot get the memory it needs fails like any other save:
// the run goes on with its entries, and the file is as it was.
TEST_F(Terminal, ASaveThatRunsOutOfMemoryFailsAndTheRunGoesOn) {
    if (VARDEKO_SANITIZED) {
        GTEST_SKIP() << "the sanitizers' allocator ends a program at a failed allocation instead of failing it";
    }
    // 500,000 entries, 26 MB, in the order vardeko writes them.
    std::string plaintext = DATABASE_MARKER;
    for (int i = 0; i < 500'000; ++i) {
        plaintext += (i == 0 ? "" : ":") + ("login-" + std::to_string(100'000 + i)) + ",password-" +
                     std::to_string(1'000'000 + i) + "-xyz";
    }
    const Secret before = xor_cipher("master", Secret(plaintext));
    bool failed_once = false;
    for (const int limit : {70'000, 80'000, 90'000, 100'000}) {
        SCOPED_TRACE(limit);
        write_file(vault_, before);
        session_ = PtySession{};
        ASSERT_TRUE(start_session(session_, "/bin/sh", directory_.string(), ENVIRONMENT,
                                  {"-c", "ulimit -v " + std::to_string(limit) + "; exec \"$0\"", VARDEKO_BINARY}));
        ASSERT_TRUE(expect(session_, PROMPT));
        send_keys(session_, "master\r");
        const std::optional<std::string> opened = expect(session_, "Enter Command: ");
        ASSERT_TRUE(opened);
        if (opened->find("Created database loaded!") == std::string::npos) {
            end_session(session_);
            continue;  // too little to open it at all
        }
        send_keys(session_, "set new\r");
        type_new_password("pw");
        // Too little to add an entry: outside a save, running out of memory
        // ends the run, before anything is written.
        if (!expect(session_, "Enter Command: ")) {
            EXPECT_THAT(session_.screen, HasSubstr("vardeko ran out of memory; nothing was saved"));
            EXPECT_EQ(read_file(vault_), before);
            end_session(session_);
            continue;
        }
        send_keys(session_, "save\r");
        const std::optional<std::string> saved = expect(session_, "Enter Command: ");
        ASSERT_TRUE(saved);
        EXPECT_THAT(*saved, Not(HasSubstr("ran out of memory")));
        if (saved->find("Save successful: false") != std::string::npos) {
            failed_once = true;
            EXPECT_THAT(*saved, HasSubstr("Could not save vardeko_db: not enough memory"));
            EXPECT_EQ(read_file(vault_), before);
        }
        // The entry is still in the table.
        send_keys(session_, "set new\r");
        ASSERT_TRUE(expect(session_, "Key <new> already exists, do you want to reset?: "));
        send_keys(session_, "n\r");
        command("exit");
        EXPECT_EQ(wait_for_exit(session_), 0);
    }
    EXPECT_TRUE(failed_once) << "no limit made the save run out of memory";
}

TEST_F(Terminal, AVaultBehindALinkIsSavedThroughIt) {
    std::filesystem::create_directory(at("synced"));
    ASSERT_TRUE(save_database(at("synced/vault"), "mp", {{"old", "1"}}).ok());
    // A new vault gets mode 0600, so 0640 shows below that the save kept the mode of the existing
    // file.
    ASSERT_EQ(chmod(at("synced/vault").c_str(), 0640), 0);
    std::filesystem::create_symlink("synced/vault", vault_);
    start();
    unlock("mp");
    command("set new");
    type_new_password("2");
    command("save");
    ASSERT_TRUE(expect(session_, "Save successful: true\r\n"));
    // Renaming a new file onto the link's own path would replace the link with a regular file and
    // leave the synced copy old.
    EXPECT_TRUE(std::filesystem::is_symlink(vault_));
    EXPECT_EQ(contents_of(at("synced/vault"), "mp"), (Database{{"new", "2"}, {"old", "1"}}));
    struct stat info {};
    ASSERT_EQ(stat(at("synced/vault").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(Terminal, FilesThatCanNeverOpenAreLeftAloneWithoutAPrompt) {
    struct Case {
        std::string why;
        std::function<void()> make;
        std::string line;
    };
    const Case cases[] = {
        {"five bytes", [this] { write_file(vault_, "VARDE"); },
         "The database file vardeko_db is too short to be a vault (5 bytes); it was left as it is\r\n"},
        {"a link to an unmounted folder", [this] { std::filesystem::create_symlink("/nonexistent/vault", vault_); },
         "The database file vardeko_db is a link, but it points to /nonexistent/vault, which does not exist; "
         "nothing was written\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The five-byte file of the first case has to go, since a link cannot be created over an
        // existing name. Removing a name that does not exist is no error.
        std::filesystem::remove(vault_);
        c.make();
        start();
        // The line must follow the banner directly, so nothing else, a password prompt included,
        // comes in between.
        EXPECT_THAT(expect(session_, c.line), Optional(EndsWith("Written in 2026\r\n\r\n" + c.line)));
        EXPECT_EQ(wait_for_exit(session_), 3);
        EXPECT_THAT(session_.screen, Not(HasSubstr(PROMPT)));
    }
    EXPECT_EQ(read_file("/nonexistent/vault"), "");
}

TEST_F(Terminal, AVaultTooLargeForTheMemoryAllowedIsRefusedCleanly) {
    if (VARDEKO_SANITIZED) {
        GTEST_SKIP() << "the sanitizers' allocator ends a program at such an allocation instead of failing it";
    }
    write_file(vault_, "");
    std::filesystem::resize_file(vault_, std::uintmax_t{1} << 40);  // sparse: takes no disk
    start();
    EXPECT_TRUE(expect(session_, "The database file vardeko_db is too large to open (1099511627776 bytes, more "
                                 "than vardeko can hold in memory); it was left as it is\r\n"));
    EXPECT_EQ(wait_for_exit(session_), 3);
    EXPECT_EQ(std::filesystem::file_size(vault_), std::uintmax_t{1} << 40);

    // A vault that fits in memory as a file (44 MB) but not with its
    // table (64 MB more for four million short entries), under a limit on
    // the address space: it opens, since the table is built only for a
    // command that needs it, and the first such command ends the run before
    // anything could have been changed.
    const std::string master = "master";
    std::string plaintext = DATABASE_MARKER;
    char record[40];
    for (int i = 0; i < 4'000'000; ++i) {
        std::snprintf(record, sizeof record, "%sk%07d,p", i == 0 ? "" : ":", i);
        plaintext += record;
    }
    write_file(vault_, xor_cipher(master, Secret(plaintext)));
    const auto written = std::filesystem::last_write_time(vault_);
    session_ = PtySession{};
    ASSERT_TRUE(start_session(session_, "/bin/sh", directory_.string(), ENVIRONMENT,
                              {"-c", "ulimit -v 100000; exec \"$0\"", VARDEKO_BINARY}));
    ASSERT_TRUE(expect(session_, PROMPT));
    send_keys(session_, master + "\r");
    ASSERT_TRUE(expect(session_, "Created database loaded!\r\n"));
    send_keys(session_, "print\r");
    ASSERT_TRUE(expect(session_, "vardeko ran out of memory; nothing was saved\r\n"));
    EXPECT_EQ(wait_for_exit(session_), 4);
    EXPECT_EQ(modes().c_lflag, session_.initial_modes.c_lflag);
    EXPECT_EQ(std::filesystem::last_write_time(vault_), written);
}

