// The built program in a real pseudo-terminal, with its vault in a
// temporary directory.

#include <signal.h>
#include <sys/stat.h>
#include <termios.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include "printers.h"
#include "pty_session.h"
#include "sample_vaults.h"
#include "temp_directory.h"
#include "vault/vault_file.h"

using namespace vardeko;

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Optional;

namespace {

const std::string ERASE = "\x1b[2K\r";
const std::string PROMPT = "Enter password: ";
const std::string MENU_END = "exit   - Exits the program (does NOT save)\r\n";
const std::vector<std::string> ENVIRONMENT = {"PATH=/usr/bin:/bin", "TERM=xterm", "LC_ALL=C"};

// The screen while a password is typed in one go: a redraw per key, then
// the line end (the terminal turns "\n" into "\r\n").
std::string masked(std::size_t length) {
    std::string shown = PROMPT;
    for (std::size_t i = 1; i <= length; ++i) {
        shown += ERASE + PROMPT + std::string(i, '*');
    }
    return shown + "\r\n";
}

class Terminal : public InTempDirectory {
protected:
    void TearDown() override {
        end_session(session_);
        InTempDirectory::TearDown();
    }

    void start(const std::string& directory = "") {
        session_ = PtySession{};
        ASSERT_TRUE(start_session(session_, VARDEKO_BINARY, directory.empty() ? directory_.string() : directory,
                                  ENVIRONMENT));
    }

    // Types keys one at a time, as a person does, waiting for each redraw;
    // returns what the screen showed from the first key to the line end.
    std::string type_keys(const std::string& keys) {
        const std::size_t begin = session_.matched;
        std::size_t stars = 0;
        for (const char key : keys) {
            send_keys(session_, std::string(1, key));
            if (key == '\x7f') {
                stars -= stars > 0 ? 1 : 0;
            } else if (key >= 0x20 && key <= 0x7e) {
                ++stars;
            }
            const bool ends = key == '\r' || key == '\n';
            EXPECT_TRUE(expect(session_, ends ? "\r\n" : ERASE + PROMPT + std::string(stars, '*')))
                << "after key " << int(key);
        }
        return session_.screen.substr(begin, session_.matched - begin);
    }

    // These act on the test's main session unless given another.
    static void unlock(PtySession& session, const std::string& password) {
        ASSERT_TRUE(expect(session, PROMPT));
        send_keys(session, password + "\r");
        ASSERT_TRUE(expect(session, "Created database loaded!\r\n"));
    }
    void unlock(const std::string& password) { unlock(session_, password); }

    // Answers a password prompt and its verification.
    static void type_new_password(PtySession& session, const std::string& password) {
        ASSERT_TRUE(expect(session, PROMPT));
        send_keys(session, password + "\r");
        ASSERT_TRUE(expect(session, "For verification, please re-enter the password\r\n" + PROMPT));
        send_keys(session, password + "\r");
    }
    void type_new_password(const std::string& password) { type_new_password(session_, password); }

    static void command(PtySession& session, const std::string& line) {
        ASSERT_TRUE(expect(session, "Enter Command: "));
        send_keys(session, line + "\r");
    }
    void command(const std::string& line) { command(session_, line); }

    termios modes() {
        termios current{};
        tcgetattr(session_.terminal, &current);
        return current;
    }

    PtySession session_;
};

}  // namespace

TEST_F(Terminal, FirstRunSavesAndTheNextRunUnlocks) {
    start();
    EXPECT_THAT(expect(session_, "Create initial master password\r\n"),
                Optional("Welcome to vardeko!\r\nvardeko - a console password keeper\r\n"
                         "Written in 2026\r\n\r\nThere is no database file " + vault_ +
                         "; a new one will be written there at the first save\r\nCreate initial master password\r\n"));
    ASSERT_TRUE(expect(session_, PROMPT));
    EXPECT_EQ(type_keys("m p\r"), masked(3).substr(PROMPT.size()));
    ASSERT_TRUE(expect(session_, "For verification, please re-enter the password\r\n" + PROMPT));
    EXPECT_EQ(type_keys("m p\r"), masked(3).substr(PROMPT.size()));
    EXPECT_THAT(expect(session_, "Created master password!\r\n"), Optional(std::string("Created master password!\r\n")));
    ASSERT_TRUE(expect(session_, MENU_END));

    command("set bank");
    EXPECT_THAT(expect(session_, PROMPT), Optional(std::string("set bank\r\n(Set) Enter Login Key: ") + PROMPT));
    send_keys(session_, "hunter2\r");
    ASSERT_TRUE(expect(session_, PROMPT));
    send_keys(session_, "hunter2\r");
    ASSERT_TRUE(expect(session_, "Password has been set for: bank\r\n"));
    command("save");
    EXPECT_THAT(expect(session_, "\r\n"), Optional(std::string("save\r\n")));
    ASSERT_TRUE(expect(session_, "Save successful: true\r\n"));
    command("exit");
    EXPECT_EQ(wait_for_exit(session_), 0);
    EXPECT_THAT(session_.screen, ::testing::Not(HasSubstr("hunter2\r")));

    struct stat info {};
    ASSERT_EQ(stat(vault_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    start();
    ASSERT_TRUE(expect(session_, "Database file exists. Prompting for password...\r\n" + PROMPT));
    send_keys(session_, "m p\r");
    ASSERT_TRUE(expect(session_, "Created database loaded!\r\n"));
    command("print");
    EXPECT_THAT(expect(session_, "Enter Command: "), Optional(std::string("print\r\nbank\r\nEnter Command: ")));
    send_keys(session_, "exit\r");
    EXPECT_EQ(wait_for_exit(session_), 0);
}

TEST_F(Terminal, WrongPasswordIsRefused) {
    ASSERT_TRUE(save_database(vault_, "right", {}).ok());
    start();
    ASSERT_TRUE(expect(session_, PROMPT));
    EXPECT_EQ(type_keys("wrong\r"), masked(5).substr(PROMPT.size()));
    EXPECT_THAT(expect(session_, "Invalid password...\r\n"), Optional(std::string("Invalid password...\r\n")));
}

TEST_F(Terminal, ControlKeysAndBackspaceDuringEntry) {
    start();
    ASSERT_TRUE(expect(session_, PROMPT));
    // Ctrl+Z, Ctrl+\ and Esc are no signals here; Delete erases.
    const std::string redraws = ERASE + PROMPT + "*" + ERASE + PROMPT + "*" + ERASE + PROMPT + "*" + ERASE +
                                PROMPT + "*" + ERASE + PROMPT + "**" + ERASE + PROMPT + "*" + ERASE + PROMPT +
                                "**\r\n";
    EXPECT_EQ(type_keys("a\x1a\x1c\x1b" "b\x7f" "c\r"), redraws);
    ASSERT_TRUE(expect(session_, PROMPT));
    send_keys(session_, "ac\n");  // a line feed ends the entry as Enter does
    ASSERT_TRUE(expect(session_, "Created master password!\r\n"));
    command("exit");
    EXPECT_EQ(wait_for_exit(session_), 0);
}

TEST_F(Terminal, WordsTypedAheadWaitForTheNextPrompt) {
    start();
    type_new_password("mp");
    command("set bank extra");
    type_new_password("pw");
    EXPECT_THAT(expect(session_, "Invalid command: extra\r\n"),
                Optional(EndsWith("\r\nPassword has been set for: bank\r\nEnter Command: Invalid command: extra\r\n")));
    command("exit");
    EXPECT_EQ(wait_for_exit(session_), 0);
}

TEST_F(Terminal, EndOfInputEndsTheRunLikeExit) {
    start();
    type_new_password("mp");
    ASSERT_TRUE(expect(session_, "Enter Command: "));
    send_keys(session_, "\x04");
    EXPECT_EQ(wait_for_exit(session_), 0);
    EXPECT_FALSE(std::filesystem::exists(vault_));
}

namespace {

// Every signal whose default action ends a process on Linux, but SIGKILL.
std::vector<int> ending_signals() {
    std::vector<int> signals = {SIGTERM, SIGHUP,  SIGINT,  SIGQUIT, SIGABRT, SIGPIPE,   SIGALRM, SIGUSR1,
                                SIGUSR2, SIGILL,  SIGTRAP, SIGBUS,  SIGFPE,  SIGSEGV,   SIGSTKFLT,
                                SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR,   SIGSYS};
    for (int real_time = 34; real_time <= 64; ++real_time) {
        signals.push_back(real_time);
    }
    return signals;
}

}  // namespace

TEST_F(Terminal, KilledDuringEntryLeavesTheTerminalAsItWas) {
    for (const int signal_number : ending_signals()) {
        SCOPED_TRACE(signal_number);
        start();
        const termios before = session_.initial_modes;
        ASSERT_TRUE(expect(session_, PROMPT));
        EXPECT_EQ(modes().c_lflag & ECHO, 0u);
        kill(session_.pid, signal_number);
        EXPECT_EQ(wait_for_exit(session_), 128 + signal_number);
        const termios after = modes();
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(after.c_oflag, before.c_oflag);
        end_session(session_);
    }
}

TEST_F(Terminal, WithoutATerminalItSaysSoAndStops) {
    const std::string binary = VARDEKO_BINARY;
    const Finished finished = run_without_terminal({binary}, {});
    EXPECT_EQ(finished.status, 2);
    EXPECT_TRUE(finished.output.ends_with("Create initial master password\n"
                                          "vardeko needs a terminal to read passwords; nothing was saved\n"));
    EXPECT_FALSE(std::filesystem::exists(vault_));
}

TEST_F(Terminal, RunsWithCoreDumpsSwitchedOff) {
    start();
    ASSERT_TRUE(expect(session_, PROMPT));
    std::ifstream limits("/proc/" + std::to_string(session_.pid) + "/limits");
    std::string line;
    std::string core_line;
    while (std::getline(limits, line)) {
        if (line.starts_with("Max core file size")) {
            core_line = line;
        }
    }
    std::istringstream fields(core_line.substr(std::string("Max core file size").size()));
    std::string soft;
    std::string hard;
    fields >> soft >> hard;
    EXPECT_EQ(soft, "0");
    EXPECT_EQ(hard, "0");
}

// --- The vault under ordinary mistakes -----------------------------------------

namespace {

Database contents_of(const std::string& path, const std::string& master) {
    Database database;
    VaultFile file = load_database(path);
    EXPECT_EQ(unlock_database(master, file.contents, database), LoadResult::Loaded);
    return database;
}

}  // namespace

TEST_F(Terminal, APasswordThatOnlyBeginsLikeTheMasterPasswordIsNotTakenSilently) {
    ASSERT_TRUE(save_database(vault_, "NewMaster99", seventeen_entries()).ok());
    const Secret before = read_file(vault_);
    for (const std::string typo : {"NewMasterXX", "NewMast"}) {
        SCOPED_TRACE(typo);
        start();
        ASSERT_TRUE(expect(session_, PROMPT));
        send_keys(session_, typo + "\r");
        ASSERT_TRUE(expect(session_, "and saving would replace the vault with what it decrypts to\r\nOpen it anyway?: "));
        send_keys(session_, "n\r");
        // The answer shows as it is typed.
        ASSERT_TRUE(expect(session_, "n\r\nInvalid password...\r\n"));
        end_session(session_);
    }
    start();
    unlock("NewMaster99");
    command("set extra");
    type_new_password("pw");
    command("save");
    ASSERT_TRUE(expect(session_, "Save successful: true\r\n"));
    Database expected = seventeen_entries();
    expected.set("extra", "pw");
    EXPECT_EQ(contents_of(vault_, "NewMaster99"), expected);
}

TEST_F(Terminal, TwoRunsOnOneVaultKeepBothSidesEntries) {
    for (const bool at_once : {false, true}) {
        SCOPED_TRACE(at_once ? "saving at the same moment" : "saving in turn");
        ASSERT_TRUE(save_database(vault_, "mp", {{"old", "1"}}).ok());
        PtySession& a = session_;
        start();
        unlock("mp");
        PtySession b;
        ASSERT_TRUE(start_session(b, VARDEKO_BINARY, directory_.string(), ENVIRONMENT));
        unlock(b, "mp");

        command(a, "set alpha");
        type_new_password(a, "a");
        ASSERT_TRUE(expect(a, "Password has been set for: alpha\r\n"));
        command(b, "set beta");
        type_new_password(b, "b");
        ASSERT_TRUE(expect(b, "Password has been set for: beta\r\n"));

        if (at_once) {
            command(a, "save");
            command(b, "save");
            EXPECT_TRUE(expect(a, "Save successful: true\r\n"));
            EXPECT_TRUE(expect(b, "Save successful: true\r\n"));
        } else {
            command("save");
            EXPECT_THAT(expect(a, "Save successful: true\r\n"), Optional(std::string("save\r\nSave successful: true\r\n")));
            send_keys(b, "save\r");
            EXPECT_THAT(expect(b, "Save successful: true\r\n"),
                        Optional(EndsWith("Kept 1 entry from another save of vardeko_db\r\nSave successful: true\r\n")));
        }
        EXPECT_EQ(contents_of(vault_, "mp"), (Database{{"alpha", "a"}, {"beta", "b"}, {"old", "1"}}));
        end_session(b);
        end_session(a);
        EXPECT_EQ(file_names(), std::vector<std::string>{DATABASE_FILE_NAME});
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
    ASSERT_TRUE(expect(a, "Save successful: true\r\n"));

    PtySession b;
    ASSERT_TRUE(start_session(b, VARDEKO_BINARY, directory_.string(), ENVIRONMENT));
    unlock(b, "mp");
    command(b, "set bank");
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
    EXPECT_THAT(expect(a, "Save successful: true\r\n"),
                Optional(EndsWith("Kept 1 entry from another save of vardeko_db\r\nSave successful: true\r\n")));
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
    for (const int limit : {70'000, 80'000, 90'000}) {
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
        command("save");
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
    ASSERT_EQ(chmod(at("synced/vault").c_str(), 0640), 0);
    std::filesystem::create_symlink("synced/vault", vault_);
    start();
    unlock("mp");
    command("set new");
    type_new_password("2");
    command("save");
    ASSERT_TRUE(expect(session_, "Save successful: true\r\n"));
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
        std::filesystem::remove(vault_);
        c.make();
        start();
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
    // the address space.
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
    ASSERT_TRUE(expect(session_, "vardeko ran out of memory; nothing was saved\r\n"));
    EXPECT_EQ(wait_for_exit(session_), 4);
    EXPECT_EQ(modes().c_lflag, session_.initial_modes.c_lflag);
    EXPECT_EQ(std::filesystem::last_write_time(vault_), written);
}

// --- The terminal stays private and usable ------------------------------------

TEST_F(Terminal, CtrlCEndsTheStartUpAndCancelsOnlyTheEntryLater) {
    start();
    ASSERT_TRUE(expect(session_, PROMPT));
    send_keys(session_, "abc\x03");
    EXPECT_EQ(wait_for_exit(session_), 130);
    EXPECT_EQ(modes().c_lflag, session_.initial_modes.c_lflag);
    EXPECT_FALSE(std::filesystem::exists(vault_));
    end_session(session_);

    ASSERT_TRUE(save_database(vault_, "mp", {{"bank", "old"}}).ok());
    start();
    unlock("mp");
    command("set bank");
    ASSERT_TRUE(expect(session_, "do you want to reset?: "));
    send_keys(session_, "y\r");
    ASSERT_TRUE(expect(session_, PROMPT));
    send_keys(session_, "new\x03");
    EXPECT_THAT(expect(session_, "Enter Command: "), Optional(EndsWith("\r\nEnter Command: ")));
    send_keys(session_, "save\r");
    ASSERT_TRUE(expect(session_, "Save successful: true\r\n"));
    EXPECT_EQ(contents_of(vault_, "mp"), (Database{{"bank", "old"}}));
}

TEST_F(Terminal, CtrlCAndCtrlDNeverDropUnsavedEntries) {
    start();
    type_new_password("mp");
    command("set bank");
    type_new_password("pw");
    ASSERT_TRUE(expect(session_, "Password has been set for: bank\r\n"));
    // At a question inside a command: the command ends.
    command("set");
    ASSERT_TRUE(expect(session_, "(Set) Enter Login Key: "));
    send_keys(session_, "\x03");
    ASSERT_TRUE(expect(session_, "^C\r\nEnter Command: "));
    // At the command prompt: a line about the unsaved entry, and the prompt again.
    send_keys(session_, "\x03");
    EXPECT_THAT(expect(session_, "Enter Command: "),
                Optional(std::string("^C\r\nThere are unsaved changes: save keeps them, exit leaves without them\r\n"
                                     "Enter Command: ")));
    send_keys(session_, "save\r");
    ASSERT_TRUE(expect(session_, "Save successful: true\r\n"));
    // Nothing unsaved: Ctrl+D leaves at once.
    command("");
    send_keys(session_, "\x04");
    EXPECT_EQ(wait_for_exit(session_), 0);
    EXPECT_EQ(contents_of(vault_, "mp"), (Database{{"bank", "pw"}}));
    EXPECT_EQ(modes().c_lflag, session_.initial_modes.c_lflag);
}

// Keys typed during the wait after a wrong password reach the prompts in
// the order typed, and none of them shows: not the commands, not the
// passwords.
TEST_F(Terminal, KeysTypedAheadReachTheirPromptsInOrderAndNeverShow) {
    ASSERT_TRUE(save_database(vault_, "Third-Master-99", {{"old", "1"}}).ok());
    start();
    ASSERT_TRUE(expect(session_, PROMPT));
    send_keys(session_, "wrong\r");
    ASSERT_TRUE(expect(session_, "Invalid password...\r\n"));
    send_keys(session_, "Third-Master-99\rset k3\rsecret3\rsecret3\r");
    ASSERT_TRUE(expect(session_, "Password has been set for: k3\r\n"));
    send_keys(session_, "save\r");
    ASSERT_TRUE(expect(session_, "Save successful: true\r\n"));
    EXPECT_EQ(contents_of(vault_, "Third-Master-99"), (Database{{"k3", "secret3"}, {"old", "1"}}));
    EXPECT_THAT(session_.screen, Not(HasSubstr("secret3")));
    EXPECT_THAT(session_.screen, Not(HasSubstr("Third-Master")));
    EXPECT_THAT(session_.screen, Not(HasSubstr("set k3")));
    send_keys(session_, "exit\r");
    EXPECT_EQ(wait_for_exit(session_), 0);

    // The master password sent twice (an auto-type firing twice): the
    // second one reaches the command prompt, which does not show it.
    start();
    ASSERT_TRUE(expect(session_, PROMPT));
    send_keys(session_, "Third-Master-99\rThird-Master-99\r");
    ASSERT_TRUE(expect(session_, "Invalid command (typed while typing did not show, so it is not shown)\r\n"));
    send_keys(session_, "exit\r");
    EXPECT_EQ(wait_for_exit(session_), 0);
    EXPECT_THAT(session_.screen, Not(HasSubstr("Third-Master")));
}

// A word typed after the login key on the same line, with echo on, still
// waits for the next command prompt.
TEST_F(Terminal, WordsOnTheLineOfALoginKeyWaitForTheNextCommandPrompt) {
    start();
    type_new_password("mp");
    command("set bank extra");
    type_new_password("pw");
    EXPECT_THAT(expect(session_, "Enter Command: "),
                Optional(EndsWith("Password has been set for: bank\r\nEnter Command: ")));
    ASSERT_TRUE(expect(session_, "Invalid command: extra\r\nEnter Command: "));
    send_keys(session_, "exit\r");
    EXPECT_EQ(wait_for_exit(session_), 0);
}

// Typed as a user with another alphabet types it: the password is refused
// rather than stored without its letters.
TEST_F(Terminal, ANewPasswordWithLettersOfAnotherAlphabetIsRefused) {
    start();
    type_new_password("mp");
    command("set bank");
    ASSERT_TRUE(expect(session_, PROMPT));
    send_keys(session_, "p\xc3\xa4sswörd\r");
    ASSERT_TRUE(expect(session_, "A password can only hold printable ASCII characters"));
    type_new_password("password");
    ASSERT_TRUE(expect(session_, "Password has been set for: bank\r\n"));
    command("save");
    ASSERT_TRUE(expect(session_, "Save successful: true\r\n"));
    EXPECT_EQ(contents_of(vault_, "mp"), (Database{{"bank", "password"}}));
}

// The terminal stays unechoed at the word prompts too: a signal there gives
// it back as well.
TEST_F(Terminal, KilledAtACommandPromptLeavesTheTerminalAsItWas) {
    for (const int signal_number : {SIGTERM, SIGSEGV, 40}) {
        SCOPED_TRACE(signal_number);
        start();
        type_new_password("mp");
        ASSERT_TRUE(expect(session_, "Enter Command: "));
        kill(session_.pid, signal_number);
        EXPECT_EQ(wait_for_exit(session_), 128 + signal_number);
        EXPECT_EQ(modes().c_lflag, session_.initial_modes.c_lflag);
        end_session(session_);
    }
}

TEST_F(Terminal, AnArrowKeyIsOneIgnoredKey) {
    ASSERT_TRUE(save_database(vault_, "abcdx", {}).ok());
    start();
    ASSERT_TRUE(expect(session_, PROMPT));
    type_keys("abcd");
    for (const std::string key : {"\x1b[D", "\x1bOD", "\x1b[1;5D", "\x1b"}) {
        send_keys(session_, key);
        EXPECT_THAT(expect(session_, ERASE + PROMPT + "****"), Optional(ERASE + PROMPT + "****"));
    }
    send_keys(session_, "x");
    // Nothing else was drawn for the keys before.
    EXPECT_THAT(expect(session_, ERASE + PROMPT + "*****"), Optional(ERASE + PROMPT + "*****"));
    send_keys(session_, "\r");
    ASSERT_TRUE(expect(session_, "Created database loaded!\r\n"));
}

TEST_F(Terminal, ALongPasteIsDrawnAFewTimesNotOncePerKey) {
    const std::string master(20000, 'p');
    ASSERT_TRUE(save_database(vault_, master, {}).ok());
    start();
    ASSERT_TRUE(expect(session_, PROMPT));
    const std::size_t before = session_.screen.size();
    paste(session_, master + "\r");
    ASSERT_TRUE(expect(session_, "Created database loaded!\r\n"));
    // One redraw per key would write 20,000 redraws of up to 20,016 bytes:
    // 200 MB. The last redraw alone is 20 KB.
    EXPECT_LT(session_.screen.size() - before, 2'000'000u);
}

namespace {

// tmux shows the screen as a person sees it, scrollback included.
class OnScreen : public Terminal {
protected:
    void SetUp() override {
        Terminal::SetUp();
        if (access("/usr/bin/tmux", X_OK) != 0) {
            if (std::getenv("VARDEKO_REQUIRE_TOOLS") != nullptr) {
                FAIL() << "tmux is needed";
            }
            GTEST_SKIP() << "tmux is not installed";
        }
        socket_ = (directory_ / "tmux.sock").string();
    }

    void TearDown() override {
        if (!socket_.empty()) {
            tmux({"kill-server"});
        }
        Terminal::TearDown();
    }

    std::string tmux(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"/usr/bin/tmux", "-S", socket_});
        return run_without_terminal(arguments, ENVIRONMENT).output;
    }

    void start_tmux(const std::string& program) {
        tmux({"new-session", "-d", "-x", "80", "-y", "30", "-c", directory_.string(), program});
    }

    // The screen and its scrollback once `text` shows on it.
    std::string screen_showing(const std::string& text) {
        std::string screen;
        for (int tries = 0; tries < 500 && screen.find(text) == std::string::npos; ++tries) {
            usleep(10000);
            screen = tmux({"capture-pane", "-p", "-S", "-1000"});
        }
        return screen;
    }

    std::string socket_;
};

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace

TEST_F(OnScreen, ALineWiderThanTheScreenLeavesOnePromptOnIt) {
    start_tmux(VARDEKO_BINARY);
    // The screen keeps no blanks at the ends of its lines.
    const std::string prompt = "Enter password:";
    ASSERT_THAT(screen_showing(prompt), HasSubstr(prompt));
    // Typed a few keys at a time, each batch drawn as it comes.
    for (int batch = 0; batch < 100; ++batch) {
        tmux({"send-keys", "-l", "ppppp"});
    }
    tmux({"send-keys", "BSpace"});
    const std::string stars(499, '*');
    std::string screen = screen_showing("*\n");
    for (int tries = 0; tries < 500 && count_of(screen, "*") != stars.size(); ++tries) {
        usleep(10000);
        screen = tmux({"capture-pane", "-p", "-S", "-1000"});
    }
    EXPECT_EQ(count_of(screen, prompt), 1u) << screen;
    EXPECT_EQ(count_of(screen, "*"), stars.size()) << screen;
}

namespace {

// An interactive shell in the terminal, with vardeko started from it: what
// a user's job control does to a program happens only there.
class InShell : public Terminal {
protected:
    void start_shell() {
        session_ = PtySession{};
        std::vector<std::string> environment = ENVIRONMENT;
        environment.push_back("PS1=$ ");
        ASSERT_TRUE(start_session(session_, "/bin/bash", directory_.string(), environment,
                                  {"--norc", "--noprofile", "-i"}));
        ASSERT_TRUE(expect(session_, "$ "));
    }

    // The program the shell runs in the foreground.
    pid_t shell_child() {
        std::ifstream children("/proc/" + std::to_string(session_.pid) + "/task/" + std::to_string(session_.pid) +
                               "/children");
        pid_t child = -1;
        children >> child;
        return child;
    }
};

}  // namespace

TEST_F(InShell, StopAndContinueNeverShowAPassword) {
    for (const int stop : {SIGTSTP, SIGSTOP}) {
        SCOPED_TRACE(stop);
        start_shell();
        send_keys(session_, std::string(VARDEKO_BINARY) + "\r");
        ASSERT_TRUE(expect(session_, PROMPT));
        send_keys(session_, "sec");
        ASSERT_TRUE(expect(session_, ERASE + PROMPT + "***"));
        const pid_t vardeko = shell_child();
        ASSERT_GT(vardeko, 0);
        kill(vardeko, stop);
        ASSERT_TRUE(expect(session_, "Stopped"));
        ASSERT_TRUE(expect(session_, "$ "));
        send_keys(session_, "fg\r");
        // Drawn again after the shell's lines, with what was typed so far.
        ASSERT_TRUE(expect(session_, ERASE + PROMPT + "***"));
        EXPECT_EQ(modes().c_lflag & ECHO, 0u);
        send_keys(session_, "ret\r");
        ASSERT_TRUE(expect(session_, "For verification, please re-enter the password\r\n" + PROMPT));
        send_keys(session_, "secret\r");
        ASSERT_TRUE(expect(session_, "Created master password!\r\n"));
        ASSERT_TRUE(expect(session_, "Enter Command: "));
        send_keys(session_, "exit\r");
        ASSERT_TRUE(expect(session_, "$ "));
        EXPECT_THAT(session_.screen, Not(HasSubstr("sec")));
        EXPECT_THAT(session_.screen, Not(HasSubstr("ret\r")));
        end_session(session_);
    }
}

TEST(CommandLine, HelpVersionAndWrongArgumentsNeverReachAPasswordPrompt) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string starts;
    };
    const Case cases[] = {
        {{"--help"}, 0, "vardeko - a console password keeper\n\nUsage: vardeko [--clear-after SECONDS]\n"},
        {{"--version"}, 0, "vardeko 0."},
        {{"--bogus"}, 2, "usage: vardeko [--clear-after SECONDS | --help | --version]\n"},
        {{"vardeko_db"}, 2, "usage: vardeko [--clear-after SECONDS | --help | --version]\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{VARDEKO_BINARY};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const Finished finished = run_without_terminal(arguments, {});
        EXPECT_EQ(finished.status, c.status);
        EXPECT_TRUE(finished.output.starts_with(c.starts)) << finished.output;
        EXPECT_THAT(finished.output, Not(HasSubstr(PROMPT)));
    }
}
