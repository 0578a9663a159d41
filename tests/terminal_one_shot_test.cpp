// One-shot commands of the built vardeko, from shell scripts without a
// terminal and in a pseudo-terminal: what reaches standard output, what
// the terminal shows, the exit statuses, the vault's path.

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "platform/files.h"
#include "terminal_session.h"
#include "vault/legacy_format.h"
#include "vault/sealed_format.h"

using namespace terminal;

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Optional;

namespace {

// The shell lines below spell this password out as Master12 instead of building it from the
// constant, so a new value has to go into them as well.
const std::string MASTER = "Master12";
// SetUp saves these two entries before a OneShot test runs. The expected listings and exports are
// written out from them, such as "bank\nmail\n" for print, so a changed key or password has to be
// changed there too.
const Database VAULT = {{"bank", "s3cret"}, {"mail", "m41l"}};
// A script that gives the master password on standard input.
const std::string ON_STDIN = "printf 'Master12\\n' | \"$VARDEKO\" --password-fd 0 ";

class OneShot : public Terminal {
protected:
    void SetUp() override {
        // The base class's part comes first, since the lines below use the members inherited from
        // it.
        Terminal::SetUp();
        ASSERT_TRUE(save_database(vault_, MASTER, VAULT).ok());
        // A second directory without a vault: script() keeps its output files there, and some
        // tests use it as a working directory or as the place of a vault that does not exist.
        std::filesystem::create_directory(directory_ / "elsewhere");
    }

    Scripted script(const std::string& line, std::vector<std::string> environment = ENVIRONMENT) {
        return run_script(directory_, line, std::move(environment));
    }
};

}  // namespace

// The steps share one vault and build on each other, so their order matters: web is set, shown and
// renamed to site, mail is deleted, and the print after sealing therefore lists bank and site.
TEST_F(OneShot, EachCommandWritesExactlyItsDataOnStandardOutput) {
    struct Step {
        std::string line;
        std::string out;
    };
    // "find AI" finding mail shows that the search ignores case. In the set step, 3<&0 copies the
    // outer pipe, which carries the master password, to descriptor 3 before the inner pipe takes
    // over standard input for the new password.
    const Step steps[] = {
        {ON_STDIN + "show bank", "s3cret\n"},
        {ON_STDIN + "print", "bank\nmail\n"},
        {ON_STDIN + "find AI", "mail\n"},
        // The master password on descriptor 3, the new one on standard input.
        {"printf 'Master12\\n' | { printf 'w3b pw\\n' | \"$VARDEKO\" --password-fd 3 set web; } 3<&0", ""},
        {ON_STDIN + "show web", "w3b pw\n"},
        {ON_STDIN + "rename web site", ""},
        {ON_STDIN + "--yes delete mail", ""},
        {ON_STDIN + "seal", ""},
        {ON_STDIN + "print", "bank\nsite\n"},
        {ON_STDIN + "show site", "w3b pw\n"},
        {ON_STDIN + "--yes unseal", ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.line);
        const Scripted result = script(step.line);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, step.out);
        // Standard output is compared exactly, but standard error may hold varying messages, so it
        // is searched for the secrets instead.
        for (const char* secret : {"Master12", "s3cret", "w3b pw"}) {
            EXPECT_THAT(result.err, Not(HasSubstr(secret)));
        }
        // The space before the word keeps the unseal step out: "--yes unseal" ends with "seal" but
        // not with " seal".
        if (step.line.ends_with(" seal")) {
            EXPECT_TRUE(is_sealed(read_file(vault_)));
        }
    }
    // The last step was unseal, so the file must be back in its unsealed form with the changes
    // made before and during the sealed state intact.
    EXPECT_FALSE(is_sealed(read_file(vault_)));
    EXPECT_EQ(contents_of(vault_, MASTER), (Database{{"bank", "s3cret"}, {"site", "w3b pw"}}));
}

TEST_F(OneShot, ImportAndExportFromTheShell) {
    write_file("in.csv", "name,url,username,password\nshop,https://shop.example,me,sh0p\n");
    const Scripted imported = script(ON_STDIN + "--yes import in.csv");
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.out, "");
    EXPECT_THAT(imported.err, HasSubstr("Imported 1 entry\n"));
    EXPECT_EQ(contents_of(vault_, MASTER), (Database{{"bank", "s3cret"}, {"mail", "m41l"}, {"shop", "sh0p"}}));

    const std::string csv =
        "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\",\"Icon\",\"Last Modified\",\"Created\"\r\n"
        "\"Root\",\"bank\",\"\",\"s3cret\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n"
        "\"Root\",\"mail\",\"\",\"m41l\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n"
        "\"Root\",\"shop\",\"\",\"sh0p\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n";
    const Scripted to_output = script(ON_STDIN + "--yes export -");
    EXPECT_EQ(to_output.status, 0) << to_output.err;
    EXPECT_EQ(to_output.out, csv);
    EXPECT_THAT(to_output.err, Not(HasSubstr("s3cret")));
    const Scripted to_file = script(ON_STDIN + "--yes export out.csv");
    EXPECT_EQ(to_file.status, 0) << to_file.err;
    EXPECT_EQ(contents(directory_ / "out.csv"), csv);
    // Without --yes and with no terminal to ask on, nothing is written.
    const Scripted unasked = script(ON_STDIN + "export other.csv");
    EXPECT_EQ(unasked.status, 2);
    EXPECT_FALSE(std::filesystem::exists(directory_ / "other.csv"));
    const Scripted not_csv = script(ON_STDIN + "--yes import " + VARDEKO_BINARY);
    EXPECT_EQ(not_csv.status, 2);
    EXPECT_THAT(not_csv.err, HasSubstr("Cannot import "));
}

// Chrome's export is "Chrome Passwords.csv"; a Windows user's folder may be
// "First Last". A file name argument is taken whole.
TEST_F(OneShot, FileNamesWithBlanksAreTakenWhole) {
    std::filesystem::create_directory(directory_ / "First Last");
    write_file("First Last/Chrome Passwords.csv", "name,url,username,password\nshop,https://shop.example,me,sh0p\n");
    const Scripted imported = script(ON_STDIN + "--yes import 'First Last/Chrome Passwords.csv'");
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_THAT(imported.err, HasSubstr("Read First Last/Chrome Passwords.csv as Chrome's export\n"));
    EXPECT_EQ(contents_of(vault_, MASTER), (Database{{"bank", "s3cret"}, {"mail", "m41l"}, {"shop", "sh0p"}}));
    const Scripted exported = script(ON_STDIN + "--yes export 'First Last/all of them.csv'");
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_THAT(exported.err, HasSubstr("Exported 3 entries to First Last/all of them.csv\n"));
    EXPECT_TRUE(std::filesystem::exists(directory_ / "First Last" / "all of them.csv"));
    // A key is still one word: the prompts could never take it otherwise.
    const Scripted key = script(ON_STDIN + "show 'my bank'");
    EXPECT_EQ(key.status, 2);
    EXPECT_THAT(key.err, HasSubstr("'my bank' cannot be a word of show KEY"));
}

TEST_F(OneShot, TheExitStatusSaysHowItWent) {
    struct Case {
        std::string line;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {ON_STDIN + "show nope", 1, "Key <nope> does not exist\n"},
        {ON_STDIN + "find zzz", 1, "No key contains <zzz>\n"},
        {ON_STDIN + "--yes delete nope", 1, "Key <nope> does not exist\n"},
        {"\"$VARDEKO\" show", 2,
         "vardeko: show needs KEY [FIELD|--fields|--attachment NAME|--version N [--attachment NAME]]\n"},
        {"\"$VARDEKO\" --password-fd 0 shows bank", 2, "vardeko: unknown command 'shows'\n"},
        // No terminal to ask on, and no --yes.
        {ON_STDIN + "delete bank", 2, "There is no terminal to answer the question on"},
        {ON_STDIN + "gen new 7", 2, "The length must be a number from 8 to 128"},
        {"\"$VARDEKO\" --password-fd 7 print 7</dev/null", 2, "No password could be read from file descriptor 7\n"},
        {ON_STDIN + "--vault elsewhere/vardeko_db print", 3, "There is no database file "},
        {"mkdir vardeko_db.lock && " + ON_STDIN + "--yes delete bank", 6,
         "Could not save vardeko_db: cannot take the lock vardeko_db.lock"},
    };
    const Secret before = read_file(vault_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Scripted result = script(c.line);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, "");
        EXPECT_THAT(result.err, HasSubstr(c.message));
        EXPECT_EQ(read_file(vault_), before);
        std::filesystem::remove(at("vardeko_db.lock"));
    }
    EXPECT_FALSE(std::filesystem::exists(directory_ / "elsewhere" / "vardeko_db"));
}

// A descriptor the script did not open, or closed, is named at once: no
// wait as after a wrong password, and nothing vardeko opens itself (its
// own program file) is read as the password or as standard input.
TEST_F(OneShot, ADescriptorThatIsNotOpenIsNamedAtOnce) {
    struct Case {
        std::string line;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {"\"$VARDEKO\" --password-fd 3 print 3<&-", 2, "vardeko: --password-fd 3: descriptor 3 is not open\n"},
        {"\"$VARDEKO\" --password-fd 9 print", 2, "vardeko: --password-fd 9: descriptor 9 is not open\n"},
        {"\"$VARDEKO\" --password-fd 0 print <&-", 2, "vardeko: --password-fd 0: descriptor 0 is not open\n"},
        // Standard input closed reads as empty, not as the program file.
        {"printf 'Master12\\n' >elsewhere/pw && \"$VARDEKO\" --password-fd 3 import - 3<elsewhere/pw <&-", 2,
         "Cannot import standard input: line 1: the file is empty\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto started = std::chrono::steady_clock::now();
        const Scripted result = script(c.line);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, "");
        EXPECT_THAT(result.err, HasSubstr(c.message));
    }
    EXPECT_EQ(contents_of(vault_, MASTER), VAULT);
}

// What cannot be done on this system is not done, and a script must not
// go on as if it were: no clipboard for get or gen (neither a desktop nor a
// terminal for OSC 52), no sealing in FIPS mode. gen files its password
// when the clipboard it found then fails, so that get can copy it later.
TEST_F(OneShot, WhatCannotBeDoneOnThisSystemExitsWithSeven) {
    // With DISPLAY set, vardeko takes a desktop to be present and gets as far as running xclip,
    // which then fails. Plain ENVIRONMENT stops earlier, at the missing graphical session.
    std::vector<std::string> no_server = ENVIRONMENT;
    no_server.push_back("DISPLAY=:999");
    // libgcrypt reads the first variable itself and starts in FIPS mode. The second matters to
    // builds with LeakSanitizer; its path is joined from adjacent string literals, so
    // VARDEKO_SOURCE_DIR has to be a literal macro.
    std::vector<std::string> fips = ENVIRONMENT;
    fips.push_back("LIBGCRYPT_FORCE_FIPS_MODE=1");
    fips.push_back("LSAN_OPTIONS=suppressions=" VARDEKO_SOURCE_DIR "/tests/lsan-libgcrypt-fips.supp");
    struct Case {
        std::string line;
        std::vector<std::string> environment;
        std::string message;
    };
    const Case cases[] = {
        {ON_STDIN + "get bank", ENVIRONMENT,
         "Password <bank> was not copied: no graphical session to hold a clipboard"},
        {ON_STDIN + "get bank", no_server, "Password <bank> was not copied: the clipboard tool xclip failed\n"},
        {ON_STDIN + "gen new 20a", ENVIRONMENT, "No password was generated for <new>, since no clipboard can take it"},
        {ON_STDIN + "seal", fips, "The database file cannot be sealed here: the crypto library runs in FIPS mode"},
    };
    const Secret before = read_file(vault_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Scripted result = script(c.line, c.environment);
        EXPECT_EQ(result.status, 7);
        EXPECT_EQ(result.out, "");
        EXPECT_THAT(result.err, HasSubstr(c.message));
        EXPECT_EQ(read_file(vault_), before);
    }
    // The same gen command as in the table, but with a display set: there it filed nothing, here
    // the entry is saved before the copy fails. It stands outside the loop because the loop
    // demands an unchanged vault.
    const Scripted filed = script(ON_STDIN + "gen new 20a", no_server);
    EXPECT_EQ(filed.status, 7);
    EXPECT_THAT(filed.err, AllOf(HasSubstr("Password has been generated for: new\n"),
                                 HasSubstr("Password <new> was not copied: the clipboard tool xclip failed\n"),
                                 HasSubstr("Save successful: true\n")));
    const std::optional<std::string_view> generated = contents_of(vault_, MASTER).find("new");
    ASSERT_TRUE(generated.has_value());
    // The generated text cannot be foreseen, so its length is checked: 20, from the argument 20a.
    EXPECT_EQ(generated->size(), 20u);
}

// A new password from standard input is its one line: an empty line (a
// script's variable left unset) or more lines (a command that printed
// more) store nothing, even with --yes over an existing entry. The master
// password may come first on the same input.
TEST_F(OneShot, ANewPasswordFromStandardInputIsExactlyOneLine) {
    // The input is pasted into a single-quoted printf format, so "\\n" reaches the shell as a
    // backslash and an n and becomes a newline there. A quote or a percent sign in it would change
    // the shell line.
    struct Case {
        std::string input;
        std::string message;
    };
    // The second case ends before any line was read, unlike the first, which holds one empty line.
    // In the last case the additional line is itself empty and still counts as more input.
    const Case cases[] = {
        {"\\n", "A new password cannot be an empty line (read from standard input)\n"},
        {"", "No password could be read from standard input\n"},
        {"two\\nlines\\n", "A new password is one line, but more followed it (read from standard input)\n"},
        {"two\\n\\n", "A new password is one line, but more followed it (read from standard input)\n"},
    };
    const Secret before = read_file(vault_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const Scripted result =
            script("printf 'Master12\\n' | { printf '" + c.input + "' | \"$VARDEKO\" --password-fd 3 --yes set bank; } 3<&0");
        EXPECT_EQ(result.status, 2);
        EXPECT_THAT(result.err, HasSubstr(c.message));
        EXPECT_THAT(result.err, Not(HasSubstr("Password has been set")));
        EXPECT_EQ(read_file(vault_), before);
    }
    // Reading the master password must leave the rest of the input usable: Master12 unlocks the
    // vault, and "n3w pw" from the same pipe is stored.
    const Scripted shared = script("printf 'Master12\\nn3w pw\\n' | \"$VARDEKO\" --password-fd 0 set new");
    EXPECT_EQ(shared.status, 0) << shared.err;
    EXPECT_EQ(contents_of(vault_, MASTER).find("new"), std::optional<std::string_view>("n3w pw"));
}

// --password-fd naming the terminal itself: the password is typed there,
// masked, as without the option (read as a line in the terminal's raw
// mode it would echo nothing and end only at Ctrl+J).
TEST_F(OneShot, APasswordDescriptorThatIsTheTerminalIsTheMaskedEntry) {
    ASSERT_TRUE(start_session(session_, VARDEKO_BINARY, directory_.string(), ENVIRONMENT,
                              {"--password-fd", "0", "print"}));
    // Keys are sent after the prompt has appeared, and an ASSERT ends the test if it does not,
    // since the later steps would have nothing to answer.
    ASSERT_TRUE(expect(session_, PROMPT));
    type_keys(MASTER + "\r");
    ASSERT_TRUE(expect(session_, "Created database loaded!\r\nbank\r\nmail\r\n"));
    EXPECT_EQ(wait_for_exit(session_), 0);

    // Another descriptor on the same terminal; Ctrl+C cancels as at the
    // usual prompt.
    end_session(session_);
    // Here $0 is the program's path, and 3</dev/tty opens the session's terminal a second time.
    // The shell prints the status because its own exit status would be that of echo.
    ASSERT_TRUE(start_session(session_, "/bin/sh", directory_.string(), ENVIRONMENT,
                              {"-c", "\"$0\" --password-fd 3 print 3</dev/tty; echo status=$?", VARDEKO_BINARY}));
    ASSERT_TRUE(expect(session_, PROMPT));
    send_keys(session_, "Mast\x03");
    // 130 is the shell convention for an end by Ctrl+C: 128 plus 2, the number of SIGINT.
    ASSERT_TRUE(expect(session_, "status=130"));
    // c_lflag holds the echo and line-editing flags, so equality shows that the masked entry put
    // the terminal back although it was cancelled halfway.
    EXPECT_EQ(modes().c_lflag, session_.initial_modes.c_lflag);
}

// A pipeline neighbour that asks for its own password at the terminal
// (as another keeper's export piped into import does) turns echo off and
// reads a line from /dev/tty while vardeko, its password on a descriptor,
// runs beside it: vardeko must not put back an echoing terminal under it.
// The neighbour turns echo off once vardeko waits for its password, and
// hands it over only then.
TEST_F(OneShot, APasswordFromADescriptorLeavesTheTerminalToAPipelineNeighbour) {
    ASSERT_EQ(mkfifo((directory_ / "pw").c_str(), 0600), 0);
    const std::string neighbour =
        "{ until grep -q Prompting err 2>/dev/null; do sleep 0.01; done; "
        "stty -echo </dev/tty; printf 'Master12\\n' >pw; "
        "until grep -q 'database loaded' err; do sleep 0.01; done; "
        "printf 'neighbour asks: ' >/dev/tty; IFS= read -r line </dev/tty; stty echo </dev/tty; "
        "printf '\\ngot %s\\n' \"${#line}\" >/dev/tty; "
        "printf 'name,url,username,password\\nsite,http://a,u,p\\n'; }";
    ASSERT_TRUE(start_session(session_, "/bin/sh", directory_.string(), ENVIRONMENT,
                              {"-c", neighbour + " | \"$0\" --password-fd 3 --yes import - 3<>pw 2>err; echo status=$?",
                               VARDEKO_BINARY}));
    ASSERT_TRUE(expect(session_, "neighbour asks: "));
    send_keys(session_, "hunter2\r");
    ASSERT_TRUE(expect(session_, "got 7"));
    ASSERT_TRUE(expect(session_, "status=0"));
    EXPECT_THAT(session_.screen, Not(HasSubstr("hunter2")));
    EXPECT_EQ(contents_of(vault_, MASTER).find("site"), std::optional<std::string_view>("p"));
}

// One try, and the wait first: a script guesses no faster than a person.
TEST_F(OneShot, AWrongPasswordFromTheDescriptorExitsWithFiveAfterTheWait) {
    const auto start = std::chrono::steady_clock::now();
    // The right password follows on the second line: had the program read on for another try, it
    // would have shown the entry and ended with 0 instead of 5.
    const Scripted result = script("printf 'Master13\\nMaster12\\n' | \"$VARDEKO\" --password-fd 0 show bank");
    // A lower bound alone holds on a slow machine too, where starting the shell just adds time.
    // The steady clock is not moved by changes to the system time.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(result.status, 5);
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(result.err, HasSubstr("Invalid password...\n"));
}

TEST_F(OneShot, TheVaultIsFoundFromAnotherDirectoryByOptionOrEnvironment) {
    struct Case {
        std::string line;
        std::vector<std::string> environment;
    };
    std::vector<std::string> with_variable = ENVIRONMENT;
    with_variable.push_back("VARDEKO_VAULT=" + vault_);
    std::vector<std::string> with_wrong_variable = ENVIRONMENT;
    with_wrong_variable.push_back("VARDEKO_VAULT=" + at("missing"));
    // The cases cover the option alone, the variable alone, and both at once. In the third the
    // variable names a missing file, so success shows that the option takes precedence.
    const Case cases[] = {
        {"cd elsewhere && " + ON_STDIN + "--vault '" + vault_ + "' show bank", ENVIRONMENT},
        {"cd elsewhere && " + ON_STDIN + "show bank", with_variable},
        {"cd elsewhere && " + ON_STDIN + "--vault '" + vault_ + "' show bank", with_wrong_variable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Scripted result = script(c.line, c.environment);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "s3cret\n");
        EXPECT_THAT(result.err, HasSubstr("The database file is " + vault_ + "\n"));
    }
    // A change is saved beside the vault, not in the working directory.
    EXPECT_EQ(script("cd elsewhere && " + ON_STDIN + "--yes delete mail", with_variable).status, 0);
    EXPECT_EQ(contents_of(vault_, MASTER), (Database{{"bank", "s3cret"}}));
    EXPECT_TRUE(std::filesystem::is_empty(directory_ / "elsewhere"));

    // The dialogue names it too.
    ASSERT_TRUE(start_session(session_, VARDEKO_BINARY, at("elsewhere"), ENVIRONMENT, {"--vault", vault_}));
    EXPECT_THAT(expect(session_, PROMPT), Optional(HasSubstr("\r\n\r\nThe database file is " + vault_ + "\r\n")));
}

// `vardeko show bank > file` must never write a prompt into the file.
TEST_F(OneShot, PromptsGoToTheTerminalWhileStandardOutputGoesToAFile) {
    // Two runs follow each other in one terminal, which is why the vault is unlocked twice below.
    // The printed status belongs to the second run; the first is judged by what it wrote into
    // "shown".
    ASSERT_TRUE(start_session(session_, "/bin/sh", directory_.string(), ENVIRONMENT,
                              {"-c", "\"$0\" show bank > shown; \"$0\" set new > set; echo status=$?", VARDEKO_BINARY}));
    unlock(MASTER);
    unlock(MASTER);
    ASSERT_TRUE(expect(session_, "Enter password: "));
    send_keys(session_, "n3w pw\r");
    ASSERT_TRUE(expect(session_, "For verification, please re-enter the password\r\n" + PROMPT));
    send_keys(session_, "n3w pw\r");
    EXPECT_THAT(expect(session_, "status=0"),
                Optional(AllOf(HasSubstr("Password has been set for: new\r\nSave successful: true\r\n"),
                               Not(HasSubstr("n3w pw")))));
    EXPECT_EQ(contents(directory_ / "shown"), "s3cret\n");
    // The set command has no data to output, so its messages, seen on the terminal above, must not
    // turn up in the redirected file.
    EXPECT_EQ(contents(directory_ / "set"), "");
    EXPECT_THAT(session_.screen, Not(HasSubstr("s3cret")));
    EXPECT_EQ(contents_of(vault_, MASTER).find("new"), std::optional<std::string_view>("n3w pw"));
}

// The scripts above get the password without a question because their output is redirected. With
// standard output on the terminal it would be readable on the screen, so show waits for a yes.
TEST_F(OneShot, OnTheScreenShowAsksFirstAndCtrlCEndsWith130) {
    ASSERT_TRUE(start_session(session_, VARDEKO_BINARY, directory_.string(), ENVIRONMENT, {"show", "bank"}));
    unlock(MASTER);
    ASSERT_TRUE(expect(session_, "Show the password of <bank> on the screen?: "));
    send_keys(session_, "y\r");
    ASSERT_TRUE(expect(session_, "y\r\ns3cret\r\n"));
    EXPECT_EQ(wait_for_exit(session_), 0);

    end_session(session_);
    ASSERT_TRUE(start_session(session_, VARDEKO_BINARY, directory_.string(), ENVIRONMENT, {"set", "bank"}));
    unlock(MASTER);
    ASSERT_TRUE(expect(session_, "Key <bank> already exists, do you want to reset?: "));
    send_keys(session_, "\x03");
    EXPECT_EQ(wait_for_exit(session_), 130);
    EXPECT_EQ(modes().c_lflag, session_.initial_modes.c_lflag);
    // The cancelled reset must leave the old password of bank in place.
    EXPECT_EQ(contents_of(vault_, MASTER), VAULT);
}

// A one-shot set that waits for an interactive run's lock, and that run's
// later save: both keep their entries.
TEST_F(OneShot, ASetRacingAnInteractiveRunsSaveLosesNothing) {
    // The interactive session loads the vault and sets k1 in memory without saving, so the
    // one-shot run below changes the file behind its back.
    start();
    unlock(MASTER);
    command("set k1");
    type_new_password("one");
    ASSERT_TRUE(expect(session_, "Password has been set for: k1\r\n"));

    Scripted result;
    std::chrono::steady_clock::duration waited{};
    {
        // As a save of the other run holds it.
        std::string lock;
        ASSERT_TRUE(save_lock_path(vault_, lock).ok());
        // The optional lets the lock be released by reset() at a chosen moment, before the end of
        // the block.
        std::optional<FileLock> held;
        held.emplace(lock);
        ASSERT_TRUE(held->held());
        // The thread writes result and waited by reference. Both are declared outside the block
        // and read after join(), so the two threads do not touch them at once.
        std::thread racing([&] {
            const auto begin = std::chrono::steady_clock::now();
            result = script("printf 'Master12\\n' | { printf 'two\\n' | \"$VARDEKO\" --password-fd 3 set k2; } 3<&0");
            waited = std::chrono::steady_clock::now() - begin;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        // From the start of the thread to its join only EXPECT is used: a failing ASSERT would
        // return from the test, and destroying a std::thread that is still joinable terminates the
        // whole program.
        EXPECT_FALSE(contents_of(vault_, MASTER).contains("k2"));
        // The lock has to go before the join, because the thread waits for a vardeko that is
        // itself waiting for this lock.
        held.reset();
        racing.join();
    }
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_GE(waited, std::chrono::milliseconds(1500));
    // The session still knows nothing of k2. Its save must take the entry over from the file and
    // report it, instead of writing back just bank, mail and k1.
    command("save");
    EXPECT_THAT(expect(session_, "Save successful: true\r\n"),
                Optional(HasSubstr("Took from another save of vardeko_db: k2 (new)")));
    EXPECT_EQ(contents_of(vault_, MASTER),
              (Database{{"bank", "s3cret"}, {"k1", "one"}, {"k2", "two"}, {"mail", "m41l"}}));
}

TEST_F(OneShot, RunningOutOfMemoryExitsWithFour) {
    if (VARDEKO_SANITIZED) {
        GTEST_SKIP() << "the sanitizers' allocator ends a program at a failed allocation instead of failing it";
    }
    // Four million short entries: the file fits in the limit, its table not.
    std::string plaintext = DATABASE_MARKER;
    char record[40];
    for (int i = 0; i < 4'000'000; ++i) {
        // Entries are separated by a colon, with none before the first: i = 0 gives "k0000000,p"
        // and i = 12 gives ":k0000012,p". At 11 characters each, the four million come to about 44
        // MB.
        std::snprintf(record, sizeof record, "%sk%07d,p", i == 0 ? "" : ":", i);
        plaintext += record;
    }
    // The text is enciphered and written directly over the vault from SetUp, without building a
    // Database of four million entries in the test.
    write_file(vault_, xor_cipher(MASTER, Secret(plaintext)));
    // The limit counts units of 1024 bytes, about 102 MB of address space, and is inherited by
    // vardeko from the shell. The 44 MB file fits in that, but not together with the table built
    // from it.
    const Scripted result = script("ulimit -v 100000; " + ON_STDIN + "print");
    EXPECT_EQ(result.status, 4);
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(result.err, HasSubstr("vardeko ran out of memory; nothing was saved\n"));
}

// gen --print makes a password and files it nowhere: it needs no vault and
// no master password, writes the password alone to a pipe and its
// strength to standard error, and on a screen asks first.
TEST_F(OneShot, GenPrintWritesANewPasswordAndFilesItNowhere) {
    std::filesystem::create_directory(directory_ / "novault");
    struct Case {
        std::string words;
        std::string said;
        bool (*fits)(const std::string&);
    };
    const Case cases[] = {
        {"gen --print", "16 characters, 104 bits\n",
         [](const std::string& out) {
             return out.size() == 17 && std::all_of(out.begin(), out.end() - 1, [](char c) {
                        return c > ' ' && c <= '~' && c != ':' && c != ',';
                    });
         }},
        {"gen --print 6d", "6 digits, 19 bits\n",
         [](const std::string& out) {
             return out.size() == 7 && std::all_of(out.begin(), out.end() - 1, [](char c) { return c >= '0' && c <= '9'; });
         }},
        {"gen --print 20a", "20 characters, 119 bits\n",
         [](const std::string& out) {
             return out.size() == 21 && std::all_of(out.begin(), out.end() - 1, [](char c) {
                        return std::isalnum(static_cast<unsigned char>(c)) != 0;
                    });
         }},
        {"gen --print words 5", "5 words, 64 bits\n",
         [](const std::string& out) { return std::count(out.begin(), out.end(), '-') == 4 && out.back() == '\n'; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        const Scripted result = run_script(directory_ / "novault", "\"$VARDEKO\" " + c.words + " </dev/null");
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(c.fits(result.out)) << result.out;
        EXPECT_EQ(result.err, c.said);
        EXPECT_FALSE(std::filesystem::exists(directory_ / "novault" / "vardeko_db"));
    }
    const Scripted refused = run_script(directory_ / "novault", "\"$VARDEKO\" gen --print 3d </dev/null");
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");

    ASSERT_TRUE(start_session(session_, VARDEKO_BINARY, (directory_ / "novault").string(), ENVIRONMENT,
                              {"gen", "--print", "6d"}));
    ASSERT_TRUE(expect(session_, "Show the new password on the screen?: "));
    send_keys(session_, "n\r");
    ASSERT_TRUE(expect(session_, "The new password was not shown, and is gone\r\n"));
    EXPECT_EQ(wait_for_exit(session_), 0);
}
