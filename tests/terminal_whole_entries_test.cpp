// Whole entries and the master password from the shell, through the built
// vardeko: set with its fields in one go (the notes after the password),
// notes added to with edit --append, and reset saved at once in the
// vault's own format; from scripts and typed at a terminal.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

#include "platform/files.h"
#include "terminal_session.h"
#include "vault/entry_details.h"
#include "vault/legacy_format.h"
#include "vault/sealed_format.h"

using namespace terminal;

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Optional;

namespace {

const std::string MASTER = "Master12";
const Database VAULT = {{"bank", "s3cret"}, {"mail", "m41l"}};

// printf's format for the master password and what follows it on standard
// input, then vardeko reading both from there.
std::string piped(const std::string& lines, const std::string& words, const std::string& master = MASTER) {
    return "printf '" + master + "\\n" + lines + "' | \"$VARDEKO\" --password-fd 0 " + words;
}

class WholeEntries : public Terminal {
protected:
    void SetUp() override {
        Terminal::SetUp();
        save_sealed(VAULT);
    }

    // Sealed with the cheapest derivation a reader takes.
    void save_sealed(const Database& entries) {
        const SealKey key = new_seal_key(MASTER, SealParameters{8 * 1024, 1, 1});
        ASSERT_TRUE(save_database(vault_, MASTER, entries, {}, real_system(), &key).ok());
    }

    Scripted script(const std::string& line) { return run_script(directory_, line); }

    // `fields` of the entry under `key` as python3's json reads show
    // --json's document: its values joined by " | ".
    std::string shown(const std::string& key, const std::string& fields, const std::string& master = MASTER) {
        const Scripted show = script(piped("", "show " + key + " --json", master));
        EXPECT_EQ(show.status, 0) << show.err;
        std::ofstream(directory_ / "elsewhere" / "entry.json", std::ios::binary) << show.out;
        const Scripted python = script("/usr/bin/python3 -c 'import json; d = json.load(open(\"elsewhere/entry.json\")); "
                                       "print(\" | \".join(str(d[f]) for f in \"" +
                                       fields + "\".split()))'");
        EXPECT_EQ(python.status, 0) << python.err;
        return python.out;
    }

    void start_with(const std::vector<std::string>& arguments) {
        session_ = PtySession{};
        ASSERT_TRUE(start_session(session_, VARDEKO_BINARY, directory_.string(), ENVIRONMENT, arguments));
    }
};

}  // namespace

TEST_F(WholeEntries, SetFilesTheFieldsWithThePasswordAndTheNotesFromTheLinesAfterIt) {
    const Scripted filed = script(piped("pw 1\\nfirst\\r\\nsecond\\n\\nfourth\\n",
                                        "set web --username 'First Last' --url https://web.example/in --notes - "
                                        "--tag money --tag 'mail, Work' --tag MONEY --expires 2027-06-30"));
    EXPECT_EQ(filed.status, 0) << filed.err;
    EXPECT_EQ(filed.out, "");
    EXPECT_THAT(filed.err, HasSubstr("Password has been set for: web\nField username has been set for: web\n"
                                     "Field url has been set for: web\nField notes has been set for: web\n"
                                     "Field tags has been set for: web\nField expires has been set for: web\n"
                                     "Save successful: true\n"));
    EXPECT_THAT(filed.err, Not(HasSubstr("pw 1")));
    EXPECT_EQ(shown("web", "password username url notes history"),
              "pw 1 | First Last | https://web.example/in | first\nsecond\n\nfourth | 0\n");
    // Each tag once whatever its case, in the order given, as edit KEY tags
    // takes them; expired after the day given.
    EXPECT_EQ(shown("web", "tags expires"), "['money', 'mail', 'Work'] | 2027-06-30T23:59:59Z\n");

    // Replaced, the fields not given stay, - clears one, and the password
    // it held goes into the history.
    const Scripted replaced = script(piped("pw 2\\n", "--yes set web --url - --tag - --expires -"));
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_THAT(replaced.err, HasSubstr("Field url has been cleared for: web\n"));
    EXPECT_EQ(shown("web", "password username url notes history tags expires"),
              "pw 2 | First Last |  | first\nsecond\n\nfourth | 1 | [] | None\n");
    // The same password with other fields is a version of its own too.
    EXPECT_EQ(script(piped("pw 2\\n", "--yes set web --username Other")).status, 0);
    EXPECT_EQ(shown("web", "password username history"), "pw 2 | Other | 2\n");
}

// The lines after the password are the notes only when --notes - says so;
// otherwise, or when the password's line cannot be used, nothing is filed.
TEST_F(WholeEntries, WhatStandardInputCannotGiveChangesNothing) {
    struct Case {
        std::string lines;
        std::string words;
        std::string said;
    };
    const Case cases[] = {
        {"pw 1\\nnotes?\\n", "set web --username me", "A new password is one line, but more followed it"},
        {"\\nsome notes\\n", "set web --notes -", "A new password cannot be an empty line"},
        {"", "set web --notes -", "No password could be read from standard input"},
        {"pw 1\\n", "set web --notes 'my PIN is 1234'", "--notes takes - and reads the notes"},
        {"pw 1\\n", "set web --username", "--username needs a value after it"},
        {"pw 1\\n", "set web --url a --url b", "--url is given twice"},
        {"pw 1\\n", "set web --username 'two\nlines'", "--username needs one line of text"},
        // A tag that a KeePass database would give back as two.
        {"pw 1\\n", "set web --tag 'mail;work'", "A tag is a word, without ';'"},
        {"pw 1\\n", "set web --tag mail --tag -", "--tag - clears the tags, and goes alone"},
        {"pw 1\\n", "set web --expires 2027-02-30", "--expires: 2027-02-30 is no day of the calendar"},
        {"pw 1\\n", "set web --expires 30.06.2027", "--expires: an expiry date is written YYYY-MM-DD"},
    };
    const std::string before = contents(vault_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        const Scripted result = script(piped(c.lines, c.words));
        EXPECT_EQ(result.status, 2);
        EXPECT_THAT(result.err, HasSubstr(c.said));
        EXPECT_EQ(contents(vault_), before);
    }
}

// A legacy vault holds no fields: set asks to seal it first, which a script
// answers with --yes alone.
TEST_F(WholeEntries, ALegacyVaultIsSealedForTheFieldsOnlyAfterAYes) {
    ASSERT_TRUE(save_database(vault_, MASTER, VAULT).ok());
    const Scripted unanswered = script(piped("pw 1\\n", "set web --username me"));
    EXPECT_EQ(unanswered.status, 2);
    EXPECT_THAT(unanswered.err, HasSubstr("Fields need a sealed vault. Seal it at the next save?: "));
    EXPECT_FALSE(file_is_sealed(vault_));
    EXPECT_EQ(contents_of(vault_, MASTER), VAULT);

    const Scripted sealed = script(piped("p\xc3\xa4ss\\n", "--yes set web --username me"));
    EXPECT_EQ(sealed.status, 0) << sealed.err;
    EXPECT_TRUE(file_is_sealed(vault_));
    // Sealed before the password was read, which may then hold what only
    // the sealed format stores.
    EXPECT_EQ(shown("web", "password username"), "p\xc3\xa4ss | me\n");
}

// At a terminal the password is typed twice, then the notes a line each.
TEST_F(WholeEntries, AtATerminalTheNotesAreTypedAfterThePassword) {
    start_with({"set", "web", "--notes", "-", "--username", "me"});
    unlock(MASTER);
    type_new_password("pw 1");
    ASSERT_TRUE(expect(session_, "Type the notes; a line of a single . ends them\r\n> "));
    send_keys(session_, "first\r");
    ASSERT_TRUE(expect(session_, "> "));
    send_keys(session_, "second\r");
    ASSERT_TRUE(expect(session_, "> "));
    send_keys(session_, ".\r");
    EXPECT_THAT(expect(session_, "Save successful: true\r\n"), Optional(HasSubstr("Field notes has been set for: web")));
    EXPECT_EQ(wait_for_exit(session_), 0);
    EXPECT_EQ(shown("web", "password username notes"), "pw 1 | me | first\nsecond\n");

    // Ctrl+C in the notes files nothing.
    start_with({"set", "new", "--notes", "-"});
    unlock(MASTER);
    type_new_password("pw 2");
    ASSERT_TRUE(expect(session_, "> "));
    send_keys(session_, "half\r");
    ASSERT_TRUE(expect(session_, "> "));
    send_keys(session_, "\x03");
    EXPECT_EQ(wait_for_exit(session_), 130);
    EXPECT_EQ(script(piped("", "print")).out, "bank\nmail\nweb\n");
}

TEST_F(WholeEntries, EditAppendAddsLinesAfterTheNotesThereAre) {
    struct Step {
        std::string line;
        int status;
        std::string notes;
    };
    const Step steps[] = {
        // To an entry without notes, the lines are the notes.
        {piped("one\\r\\ntwo\\n", "edit bank notes --append"), 0, "one\ntwo"},
        {piped("three\\n", "edit bank --append notes"), 0, "one\ntwo\nthree"},
        // A line given in the arguments, blanks and all.
        {piped("", "edit bank notes --append 'four and more'"), 0, "one\ntwo\nthree\nfour and more"},
        // Nothing to add is nothing changed, and no failure.
        {piped("", "edit bank notes --append"), 0, "one\ntwo\nthree\nfour and more"},
        {piped("x\\n", "edit bank url --append"), 2, "one\ntwo\nthree\nfour and more"},
        {piped("", "edit bank notes - --append"), 2, "one\ntwo\nthree\nfour and more"},
        {piped("x\\n", "edit nobank notes --append"), 1, "one\ntwo\nthree\nfour and more"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.line);
        const Scripted result = script(step.line);
        EXPECT_EQ(result.status, step.status) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(shown("bank", "notes password"), step.notes + " | s3cret\n");
    }
}

// Typed in the dialogue after the field, --append asks for the lines too.
TEST_F(WholeEntries, EditAppendTypedInTheDialogue) {
    ASSERT_TRUE(script(piped("first\\n", "edit bank notes")).status == 0);
    start();
    unlock(MASTER);
    command("edit bank notes --append");
    ASSERT_TRUE(expect(session_, "Type the notes; a line of a single . ends them\r\n> "));
    send_keys(session_, "second\r");
    ASSERT_TRUE(expect(session_, "> "));
    send_keys(session_, ".\r");
    ASSERT_TRUE(expect(session_, "Lines have been added to the notes of: bank\r\n"));
    command("save");
    ASSERT_TRUE(expect(session_, "Save successful: true\r\n"));
    command("exit");
    EXPECT_EQ(wait_for_exit(session_), 0);
    EXPECT_EQ(shown("bank", "notes"), "first\nsecond\n");
}

// reset from the shell saves at once, in the format the vault has: the old
// password opens it no more, the new one opens the same entries.
TEST_F(WholeEntries, ResetSavesTheNewMasterPasswordAtOnceInTheVaultsFormat) {
    for (const bool sealed : {false, true}) {
        SCOPED_TRACE(sealed ? "sealed" : "legacy");
        if (sealed) {
            save_sealed(VAULT);
        } else {
            ASSERT_TRUE(save_database(vault_, MASTER, VAULT).ok());
        }
        const Scripted reset = script(piped("NewMaster34\\n", "reset"));
        EXPECT_EQ(reset.status, 0) << reset.err;
        EXPECT_EQ(reset.out, "");
        EXPECT_THAT(reset.err, HasSubstr("Master password has been reset!\nSave successful: true\n"));
        EXPECT_THAT(reset.err, Not(HasSubstr("NewMaster34")));
        EXPECT_EQ(file_is_sealed(vault_), sealed);
        EXPECT_EQ(script(piped("", "print")).status, 5);
        const Scripted opened = script(piped("", "print", "NewMaster34"));
        EXPECT_EQ(opened.status, 0) << opened.err;
        EXPECT_EQ(opened.out, "bank\nmail\n");
        EXPECT_EQ(script(piped("", "show mail", "NewMaster34")).out, "m41l\n");
    }
}

TEST_F(WholeEntries, AResetLineThatCannotBeUsedChangesNothing) {
    struct Case {
        std::string lines;
        std::string said;
    };
    ASSERT_TRUE(save_database(vault_, MASTER, VAULT).ok());
    const Case cases[] = {
        {"", "No password could be read from standard input"},
        {"\\n", "A new password cannot be an empty line"},
        {"NewMaster34\\nmore\\n", "A new password is one line, but more followed it"},
        // The legacy format's master password is typed again as ASCII.
        {"caf\xc3\xa9-master\\n", "A password can only hold printable ASCII characters"},
    };
    const std::string before = contents(vault_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        const Scripted result = script(piped(c.lines, "reset"));
        EXPECT_EQ(result.status, 2);
        EXPECT_THAT(result.err, HasSubstr(c.said));
        EXPECT_EQ(contents(vault_), before);
    }
    EXPECT_EQ(script(piped("", "reset extra")).status, 2);
}

// At a terminal: the old password, then the new one twice, as the
// dialogue asks it; Ctrl+C leaves the vault as it was.
TEST_F(WholeEntries, ResetTypedAtATerminal) {
    start_with({"reset"});
    unlock(MASTER);
    ASSERT_TRUE(expect(session_, PROMPT));
    send_keys(session_, "NewMaster34\r");
    ASSERT_TRUE(expect(session_, "For verification, please re-enter the password\r\n" + PROMPT));
    send_keys(session_, "NewMaster35\r");
    ASSERT_TRUE(expect(session_, "First password does not match second password, try again\r\n"));
    ASSERT_TRUE(expect(session_, PROMPT));
    send_keys(session_, "NewMaster34\r");
    ASSERT_TRUE(expect(session_, "Save successful: true\r\n"));
    EXPECT_EQ(wait_for_exit(session_), 0);
    EXPECT_EQ(script(piped("", "show bank", "NewMaster34")).out, "s3cret\n");

    const std::string before = contents(vault_);
    start_with({"reset"});
    unlock("NewMaster34");
    ASSERT_TRUE(expect(session_, PROMPT));
    send_keys(session_, "\x03");
    EXPECT_EQ(wait_for_exit(session_), 130);
    EXPECT_EQ(contents(vault_), before);
}

// A reset waits for another run's save as every save does, and keeps what
// that run saved meanwhile under the old password.
TEST_F(WholeEntries, AResetRacingAnotherRunsSaveKeepsWhatItSaved) {
    ASSERT_TRUE(save_database(vault_, MASTER, VAULT).ok());
    Scripted result;
    {
        std::string lock;
        ASSERT_TRUE(save_lock_path(vault_, lock).ok());
        std::optional<FileLock> held;
        held.emplace(lock);
        ASSERT_TRUE(held->held());
        std::thread racing([&] { result = script(piped("NewMaster34\\n", "reset")); });
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        // The other run's save, under the lock it holds.
        ASSERT_TRUE(save_database(vault_, MASTER, {{"bank", "s3cret"}, {"mail", "m41l"}, {"new", "n3w"}}).ok());
        held.reset();
        racing.join();
    }
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.err, HasSubstr("Took from another save of vardeko_db: new (new)"));
    EXPECT_EQ(contents_of(vault_, "NewMaster34"), (Database{{"bank", "s3cret"}, {"mail", "m41l"}, {"new", "n3w"}}));
}
