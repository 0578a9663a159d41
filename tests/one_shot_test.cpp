// One-shot commands on a scripted console: what each leaves on standard
// output, in the vault, and as its exit status.

#include "console/one_shot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "dialogue.h"
#include "sample_vaults.h"
#include "vault/sealed_format.h"

using namespace vardeko;
using namespace dialogue;

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// The wrong password tried further down, Master13, differs from this in its last character alone.
const std::string MASTER = "Master12";
const Database VAULT = {{"bank", "s3cret"}, {"mail", "m41l"}};

// Lines as a descriptor gives them, byte by byte.
struct Lines {
    // The whole input, line ends included; a last line without one is allowed.
    std::string text;
    std::size_t next = 0;
    // Hands out one byte per call and -1 at the end. The cast keeps a byte such as 0xc3 positive,
    // so no byte can be mistaken for the end. The function holds `this`, so a Lines must stay
    // where it was built: a copy's source would go on reading the original. The name beside it
    // turns up in messages about input that could not be read.
    PasswordLines source{[this] { return next < text.size() ? static_cast<unsigned char>(text[next++]) : -1; },
                         "file descriptor 3"};
};

// Runs single commands in-process and keeps the two output streams apart. Every run starts with an
// OpenVault that has only a path, so the command itself must open the file with the password from
// its source.
class OneShotRun : public Dialogue {
protected:
    // `data` is what a program reading standard output would get; `messages` is what went to the
    // console, questions included.
    struct Outcome {
        int status;
        std::string data;
        std::string messages;
    };

    // Runs `words` with the master password on a line of `master` and,
    // unless null, a new password on a line of `new_password`; `answers`
    // are typed at the terminal.
    Outcome run_words(FakeSystem& fake, const std::vector<std::string>& words, bool yes = false,
                      const char* new_password = nullptr, const std::string& master = MASTER + "\n") {
        // The request holds pointers to these two sources, so both must live until run_one_shot
        // returns.
        Lines master_line{master};
        Lines new_line{new_password == nullptr ? "" : new_password};
        std::ostringstream data;
        Console console = fake.console();
        // The false says that standard output is not a screen, so data is written raw and show
        // asks nothing first.
        run_as_one_shot(console, data, false);
        OpenVault vault;
        vault.path = vault_;
        // No new password and an empty one are different: null gives the command no source at all,
        // while "" gives it a source that ends before any line.
        const OneShot request{words, yes, &master_line.source, new_password == nullptr ? nullptr : &new_line.source};
        const int status = run_one_shot(console, vault, request);
        return {status, data.str(), fake.out.str()};
    }

    // For tests that need only the outcome. The FakeSystem ends with this call, so a test that
    // looks at the clipboard or the waits makes its own and uses the form above.
    Outcome run_words(const std::vector<std::string>& words, bool yes = false, const char* new_password = nullptr,
                      const std::string& answers = "") {
        FakeSystem fake(answers);
        return run_words(fake, words, yes, new_password);
    }
};

}  // namespace

// Standard output carries exactly what was asked for, nothing else; the
// rest goes to the other stream.
TEST_F(OneShotRun, ReadingCommandsWriteOnlyTheirDataAndChangeNothing) {
    struct Case {
        std::vector<std::string> words;
        int status;
        std::string data;
        std::string message;
    };
    // Status 1 means that nothing matched. Keys are compared exactly, so Bank is not bank, while
    // find ignores case, so AN finds bank. get leaves the data empty because its password goes to
    // the clipboard.
    const Case cases[] = {
        {{"show", "bank"}, 0, "s3cret\n", "Created database loaded!\n"},
        {{"show", "Bank"}, 1, "", "Key <Bank> does not exist\n"},
        {{"print"}, 0, "bank\nmail\n", "Created database loaded!\n"},
        {{"find", "AN"}, 0, "bank\n", "Created database loaded!\n"},
        {{"find", "zzz"}, 1, "", "No key contains <zzz>\n"},
        {{"get", "mail"}, 0, "", "Password <mail> copied to clipboard\n"},
        {{"get", "nope"}, 1, "", "Key <nope> does not exist\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[0] + " " + c.words.back());
        given_vault(MASTER, VAULT);
        // The file's raw bytes, not its entries: even saving the same contents again could change
        // them, and a reading command must not save.
        const Secret before = read_file(vault_);
        const Outcome outcome = run_words(c.words);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.data, c.data);
        EXPECT_THAT(outcome.messages, HasSubstr(c.message));
        // No prompt for the words given, no password prompt for a line.
        EXPECT_THAT(outcome.messages, Not(HasSubstr("Enter")));
        EXPECT_EQ(read_file(vault_), before);
    }
}

TEST_F(OneShotRun, ChangingCommandsSaveAtOnce) {
    struct Case {
        std::vector<std::string> words;
        bool yes;
        const char* new_password;
        std::string answers;
        int status;
        Database after;
    };
    // The password holds a space, which shows that the whole line is taken and not just its first
    // word.
    const Database with_new = {{"bank", "s3cret"}, {"mail", "m41l"}, {"new", "pw 1"}};
    // Over an existing key, --yes or a typed yes replaces the password and n keeps it with status
    // 0, since declining is no failure. With no answer to be had the status is 2, and Ctrl+C gives
    // 130. Input that is refused also ends with 2: a comma in the key, a colon or a byte beyond
    // ASCII in the password, no password at all, or a length or word count out of range. A key
    // that is not there gives 1.
    const Case cases[] = {
        {{"set", "new"}, false, "pw 1\n", "", 0, with_new},
        // The last line may lack its line end.
        {{"set", "new"}, false, "pw 1", "", 0, with_new},
        {{"set", "bank"}, true, "n3w\n", "", 0, {{"bank", "n3w"}, {"mail", "m41l"}}},
        {{"set", "bank"}, false, "n3w\n", "yes", 0, {{"bank", "n3w"}, {"mail", "m41l"}}},
        {{"set", "bank"}, false, "n3w\n", "n", 0, VAULT},
        {{"set", "bank"}, false, "n3w\n", "", 2, VAULT},
        {{"set", "bank"}, false, "n3w\n", "\x03", 130, VAULT},
        {{"set", "a,b"}, true, "pw\n", "", 2, VAULT},
        {{"set", "new"}, false, "a:b\n", "", 2, VAULT},
        {{"set", "new"}, false, "caf\xc3\xa9\n", "", 2, VAULT},
        {{"set", "new"}, false, "", "", 2, VAULT},
        {{"delete", "bank"}, true, nullptr, "", 0, {{"mail", "m41l"}}},
        {{"delete", "bank"}, false, nullptr, "no", 0, VAULT},
        {{"delete", "nope"}, true, nullptr, "", 1, VAULT},
        {{"rename", "bank", "money"}, false, nullptr, "", 0, {{"mail", "m41l"}, {"money", "s3cret"}}},
        {{"rename", "bank", "mail"}, true, nullptr, "", 0, {{"mail", "s3cret"}}},
        {{"rename", "nope", "x"}, false, nullptr, "", 1, VAULT},
        {{"gen", "mail", "5"}, true, nullptr, "", 2, VAULT},
        {{"gen", "mail", "words", "21"}, true, nullptr, "", 2, VAULT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[0] + " " + c.words[1] + " " + (c.new_password ? c.new_password : "") + " " + c.answers);
        // Rewritten for every row, so each `after` is the effect of one command on the same two
        // entries.
        given_vault(MASTER, VAULT);
        const Outcome outcome = run_words(c.words, c.yes, c.new_password, c.answers);
        EXPECT_EQ(outcome.status, c.status) << outcome.messages;
        EXPECT_EQ(outcome.data, "");
        EXPECT_EQ(vault_contents(MASTER), c.after);
        // A new password must not be echoed among the messages, whether or not it was saved.
        EXPECT_THAT(outcome.messages, Not(HasSubstr("pw 1")));
    }
}

TEST_F(OneShotRun, GenFilesSixteenSymbolsWithoutALengthAndCopiesThem) {
    given_vault(MASTER, VAULT);
    FakeSystem fake;
    const Outcome outcome = run_words(fake, {"gen", "web"});
    EXPECT_EQ(outcome.status, 0);
    // Asserted, not expected, because the lines below read element 0, which would be out of bounds
    // if nothing had been copied.
    ASSERT_EQ(fake.copied.size(), 1u);
    EXPECT_EQ(fake.copied[0].size(), 16u);
    // The vault and the clipboard must hold the same password; otherwise the user would paste one
    // that was not filed.
    EXPECT_EQ(vault_contents(MASTER).find("web"), std::optional<std::string_view>(fake.copied[0]));
    EXPECT_EQ(outcome.data, "");
}

TEST_F(OneShotRun, GenWordsFilesAPassphraseOfTheGivenCountAndSaysItsStrength) {
    struct Case {
        std::vector<std::string> words;
        // Six words are joined by 5 hyphens and ten by 9. It is a lower bound so that a word with
        // a hyphen of its own does not fail the test.
        std::size_t hyphens_at_least;
        std::string said;
    };
    // The bits are whole numbers: ten words give 129, about 12.9 a word, and six give 77. For 20a,
    // 119 bits over 20 characters is about 5.95 each, as with 62 equally likely characters.
    for (const Case& c : {Case{{"gen", "web", "words"}, 5, "6 words, 77 bits"},
                          Case{{"gen", "web", "words", "10"}, 9, "10 words, 129 bits"},
                          Case{{"gen", "web", "20a"}, 0, "20 characters, 119 bits"}}) {
        SCOPED_TRACE(c.said);
        given_vault(MASTER, VAULT);
        FakeSystem fake;
        const Outcome outcome = run_words(fake, c.words);
        EXPECT_EQ(outcome.status, 0) << outcome.messages;
        ASSERT_EQ(fake.copied.size(), 1u);
        // std::count returns a signed number, so it is cast to match the unsigned bound it is
        // compared with.
        EXPECT_GE(static_cast<std::size_t>(std::count(fake.copied[0].begin(), fake.copied[0].end(), '-')),
                  c.hyphens_at_least);
        EXPECT_EQ(vault_contents(MASTER).find("web"), std::optional<std::string_view>(fake.copied[0]));
        EXPECT_THAT(outcome.messages, HasSubstr("Password has been generated for: web\n" + c.said + "\n"));
        // The strength is told but the password itself is not; it can be had from the clipboard.
        EXPECT_THAT(outcome.messages, Not(HasSubstr(fake.copied[0])));
    }
}

// Over a key that holds a password, gen asks before its length: the length
// given after the key is never taken for the answer.
TEST_F(OneShotRun, GensLengthIsNoAnswerToTheQuestionBeforeIt) {
    struct Case {
        bool yes;
        std::string answers;
        bool replaced;
    };
    // The question is answered by --yes or from the keyboard. In the third case n is typed while
    // 20 stands among the words, so taking 20 as the answer would show up here.
    for (const Case& c : {Case{true, "", true}, Case{false, "y", true}, Case{false, "n", false}}) {
        SCOPED_TRACE(c.yes ? "--yes" : c.answers);
        given_vault(MASTER, VAULT);
        FakeSystem fake(c.answers);
        const Outcome outcome = run_words(fake, {"gen", "bank", "20"}, c.yes);
        EXPECT_EQ(outcome.status, 0) << outcome.messages;
        // The question appears in the messages in all three cases, also when --yes answers it.
        EXPECT_THAT(outcome.messages, HasSubstr("Key <bank> already exists, do you want to reset?: "));
        if (c.replaced) {
            ASSERT_EQ(fake.copied.size(), 1u);
            EXPECT_EQ(fake.copied[0].size(), 20u);
            EXPECT_EQ(vault_contents(MASTER).find("bank"), std::optional<std::string_view>(fake.copied[0]));
        } else {
            // Declining comes before anything is generated for use, so the clipboard stays
            // untouched as well as the vault.
            EXPECT_THAT(fake.copied, IsEmpty());
            EXPECT_EQ(vault_contents(MASTER), VAULT);
        }
    }
}

TEST_F(OneShotRun, SealAndUnsealSaveInTheirFormatAndAreDoneWhenItIsSoAlready) {
    given_vault(MASTER, VAULT);
    // Neither --yes nor a typed answer is given, yet the status is 0: the vault is in the legacy
    // format already, so there is nothing to ask.
    EXPECT_EQ(run_words({"unseal"}).status, 0);
    EXPECT_FALSE(is_sealed(read_file(vault_)));
    EXPECT_EQ(run_words({"seal"}).status, 0);
    EXPECT_TRUE(is_sealed(read_file(vault_)));
    // Sealing a second time is no error either, so a script may run seal without checking the
    // format first.
    EXPECT_EQ(run_words({"seal"}).status, 0);
    // Unsealing a sealed vault does ask. The n leaves it sealed, and the status is still 0 because
    // the user's choice was carried out.
    EXPECT_EQ(run_words({"unseal"}, false, nullptr, "n").status, 0);
    EXPECT_TRUE(is_sealed(read_file(vault_)));
    EXPECT_EQ(run_words({"unseal"}, true).status, 0);
    EXPECT_FALSE(is_sealed(read_file(vault_)));
    // The entries must come through sealing and unsealing unchanged.
    EXPECT_EQ(vault_contents(MASTER), VAULT);
}

// An unseal that the legacy format cannot take is refused, and a script
// sees it in the status.
TEST_F(OneShotRun, AnUnsealTheLegacyFormatCannotTakeExitsWithTwo) {
    // One vault fails by its key, which holds a colon, and the other by its password, which holds
    // bytes beyond ASCII.
    for (const Database& entries : {Database{{"a:b", "x"}}, Database{{"bank", "p\xc3\xa4ss"}}}) {
        given_sealed_vault(MASTER, entries);
        const auto outcome = run_words({"unseal"}, true);
        EXPECT_EQ(outcome.status, 2) << outcome.messages;
        EXPECT_THAT(outcome.messages, HasSubstr("The legacy format"));
        // --yes was given, so this shows that it answers questions but does not override a
        // refusal.
        EXPECT_TRUE(is_sealed(read_file(vault_)));
    }
}

// The wait comes before the status, so a script guesses no faster than a
// person; the line is the one try.
TEST_F(OneShotRun, AWrongPasswordFromTheDescriptorExitsWithFiveAfterTheWait) {
    given_vault(MASTER, VAULT);
    FakeSystem fake;
    // The right password waits on the second line. Status 5 proves that it was not read as a
    // second try.
    Lines wrong{"Master13\n" + MASTER + "\n"};
    std::ostringstream data;
    Console console = fake.console();
    run_as_one_shot(console, data, false);
    OpenVault vault;
    vault.path = vault_;
    EXPECT_EQ(run_one_shot(console, vault, OneShot{{"show", "bank"}, false, &wrong.source, nullptr}), 5);
    // Exactly one wait is recorded, for the one wrong try.
    EXPECT_EQ(fake.sleeps, std::vector<int>{1});
    EXPECT_EQ(data.str(), "");
    EXPECT_THAT(fake.out.str(), HasSubstr("Invalid password...\n"));
}

TEST_F(OneShotRun, TheStatusSaysWhyNothingWasDone) {
    // No vault: a one-shot command does not start one.
    FakeSystem nothing;
    // The test has written no vault yet, so the path names nothing. The order matters: the parts
    // below need a vault and write one first.
    const Outcome missing = run_words(nothing, {"print"});
    EXPECT_EQ(missing.status, 3);
    EXPECT_THAT(missing.messages, HasSubstr("There is no database file " + vault_ + "\n"));
    EXPECT_FALSE(std::filesystem::exists(vault_));

    given_vault(MASTER, VAULT);
    FakeSystem empty;
    // The source for the master password ends at once. That is status 2, input that could not be
    // had, and not 5, which stands for a wrong password.
    const Outcome no_line = run_words(empty, {"print"}, false, nullptr, "");
    EXPECT_EQ(no_line.status, 2);
    EXPECT_THAT(no_line.messages, HasSubstr("No password could be read from file descriptor 3\n"));

    FakeSystem full_disk;
    // Makes the replacing of the vault file fail, so the command succeeds in memory and only its
    // save goes wrong.
    full_disk.replace_fails = Result::failure(Result::Code::Failed, vault_, "No space left on device");
    const Outcome failed = run_words(full_disk, {"delete", "bank"}, true);
    EXPECT_EQ(failed.status, 6);
    EXPECT_THAT(failed.messages, HasSubstr("Save successful: false\n"));
    // After a failed save the old file must still open with both entries, bank included.
    EXPECT_EQ(vault_contents(MASTER), VAULT);
}

// The dialogue's own messages and questions, on the other stream.
TEST_F(OneShotRun, QuestionsShowTheirAnswerWhenYesAnswersThem) {
    given_vault(MASTER, VAULT);
    const Outcome outcome = run_words({"delete", "mail"}, true);
    EXPECT_EQ(outcome.status, 0);
    // The answer that --yes gives is printed after the question, so a log of the messages shows
    // what was agreed to.
    EXPECT_THAT(outcome.messages, HasSubstr("Delete <mail>?: yes\nPassword has been deleted for: mail\n"
                                            "Save successful: true\n"));
}

TEST_F(OneShotRun, ShowAsksFirstWhenStandardOutputIsAScreen) {
    struct Case {
        std::string answers;
        bool yes;
        std::string data;
    };
    // With n nothing is written and the status is still 0, as for the other questions a user
    // declines.
    for (const Case& c : {Case{"y", false, "s3cret\n"}, Case{"n", false, ""}, Case{"", true, "s3cret\n"}}) {
        SCOPED_TRACE(c.answers);
        given_vault(MASTER, VAULT);
        FakeSystem fake(c.answers);
        Lines master{MASTER + "\n"};
        std::ostringstream data;
        Console console = fake.console();
        // The true says that standard output is a screen, which is what makes show ask before it
        // writes a password there.
        run_as_one_shot(console, data, true);
        OpenVault vault;
        vault.path = vault_;
        EXPECT_EQ(run_one_shot(console, vault, OneShot{{"show", "bank"}, c.yes, &master.source, nullptr}), 0);
        EXPECT_EQ(data.str(), c.data);
        // The question goes to the messages, so even when it is asked the data holds the password
        // and its line end and nothing more.
        EXPECT_THAT(fake.out.str(), HasSubstr("Show the password of <bank> on the screen?: "));
    }
}

// "Open it anyway?" is the user's to answer, never --yes's: a typo that
// begins like the master password must not open garbage that a change
// would then save over the vault.
TEST_F(OneShotRun, APasswordThatOnlyBeginsLikeTheMasterPasswordIsNotOpenedWithoutTheUser) {
    struct Case {
        std::string answers;
        bool yes;
        int status;
    };
    // Without an answer the status is 3, with or without --yes; a typed n makes it 5, as for a
    // wrong password.
    for (const Case& c : {Case{"", false, 3}, Case{"", true, 3}, Case{"n", true, 5}}) {
        SCOPED_TRACE(c.answers + (c.yes ? " --yes" : ""));
        given_vault_from_elsewhere("NewMaster99", seventeen_entries());
        FakeSystem fake(c.answers);
        // NewMasterXX shares its first nine characters with NewMaster99 and differs after them,
        // which is the near miss that brings up the question.
        const Outcome outcome = run_words(fake, {"delete", "k1"}, c.yes, nullptr, "NewMasterXX\n");
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_THAT(outcome.messages, HasSubstr("Open it anyway?: "));
        EXPECT_THAT(outcome.messages, Not(HasSubstr("Created database loaded!")));
        // The delete of k1 must not have reached the file: it still opens under the real password
        // with all its entries.
        EXPECT_EQ(vault_contents("NewMaster99"), seventeen_entries());
    }
}

// A sealed vault's keys and passwords may hold any byte: a program reading
// standard output gets them as they are, a screen gets them as escapes that
// cannot draw on it.
TEST_F(OneShotRun, KeysAndPasswordsThatWouldDrawOnTheScreenReachItAsEscapes) {
    // The key holds the sequence that clears a terminal, and the password one that terminals may
    // take as an order to set the clipboard.
    const Database drawing = {{"a\x1b[2Jb", "p\x1b]52;c;eA==\x07"}};
    struct Case {
        std::vector<std::string> words;
        bool on_screen;
        std::string data;
    };
    // Each command runs once to a pipe and once to a screen. To the pipe the byte 0x1b goes out as
    // it is; on the screen it becomes the four characters \x1b, which a terminal prints and does
    // not obey.
    const Case cases[] = {
        {{"print"}, false, "a\x1b[2Jb\n"},
        {{"print"}, true, "a\\x1b[2Jb\n"},
        {{"find", "["}, false, "a\x1b[2Jb\n"},
        {{"find", "["}, true, "a\\x1b[2Jb\n"},
        {{"show", "a\x1b[2Jb"}, false, "p\x1b]52;c;eA==\x07\n"},
        {{"show", "a\x1b[2Jb"}, true, "p\\x1b]52;c;eA==\\x07\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[0] + (c.on_screen ? " on a screen" : " to a pipe"));
        given_sealed_vault(MASTER, drawing);
        FakeSystem fake;
        Lines master{MASTER + "\n"};
        std::ostringstream data;
        Console console = fake.console();
        run_as_one_shot(console, data, c.on_screen);
        OpenVault vault;
        vault.path = vault_;
        // --yes is needed for show on a screen, which would otherwise stop at its question; the
        // same request then serves every row.
        EXPECT_EQ(run_one_shot(console, vault, OneShot{c.words, true, &master.source, nullptr}), 0);
        EXPECT_EQ(data.str(), c.data);
        // The messages go to a terminal even when the data goes to a pipe, so no raw escape byte
        // may appear there in either case.
        EXPECT_THAT(fake.out.str(), Not(HasSubstr("\x1b")));
    }
    given_sealed_vault(MASTER, drawing);
    // The key comes from the command line here and is in no vault, yet the message that repeats it
    // must escape it too.
    const Outcome missing = run_words({"get", "\x1b[2J"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_THAT(missing.messages, HasSubstr("Key <\\x1b[2J> does not exist\n"));
}

// gen reads no password: with --notes - all of standard input is the
// notes, filed with the fields given beside the new password, and only once
// a clipboard can take it.
TEST_F(OneShotRun, GenFilesTheFieldsGivenBesideTheNewPassword) {
    struct Case {
        bool clipboard;
        int status;
    };
    for (const Case& c : {Case{true, 0}, Case{false, 7}}) {
        SCOPED_TRACE(c.clipboard ? "a clipboard" : "no clipboard");
        given_sealed_vault(MASTER, VAULT);
        FakeSystem fake;
        if (!c.clipboard) {
            // Makes the search for a clipboard fail, so gen has nowhere to put the new password.
            fake.clipboard_found.result = Result::failure(Result::Code::Failed, "", "no clipboard tool");
        }
        Lines master{MASTER + "\n"};
        // Mixed line ends on purpose: the notes are expected as "first\nsecond", with the \r gone
        // and the last line end dropped.
        Lines input{"first\r\nsecond\n"};
        input.source.only_line = true;
        std::ostringstream data;
        Console console = fake.console();
        run_as_one_shot(console, data, false);
        OpenVault vault;
        vault.path = vault_;
        // The length stands between the two options, so fields may be given before and after it.
        const OneShot request{{"gen", "web", "--username", "me", "20a", "--notes", "-"}, false, &master.source,
                              &input.source};
        EXPECT_EQ(run_one_shot(console, vault, request), c.status) << fake.out.str();
        const Database after = sealed_vault_contents(MASTER);
        if (!c.clipboard) {
            // Without a clipboard the user could not get at the password, so neither it nor the
            // fields may be filed: status 7 and the vault as it was.
            EXPECT_EQ(after, VAULT);
            continue;
        }
        ASSERT_EQ(fake.copied.size(), 1u);
        EXPECT_EQ(fake.copied[0].size(), 20u);
        const std::optional<Database::Entry> web = after.find_entry("web");
        ASSERT_TRUE(web.has_value());
        // The password is the one on the clipboard, not a line of the input, which belongs to the
        // notes.
        EXPECT_EQ(web->password, fake.copied[0]);
        const std::optional<EntryDetails> details = decode_details(web->details);
        ASSERT_TRUE(details.has_value());
        EXPECT_EQ(details->username, "me");
        EXPECT_EQ(details->notes, "first\nsecond");
        // The password is reported first, then the fields in the order they were given.
        EXPECT_THAT(fake.out.str(), HasSubstr("Password has been generated for: web\n20 characters, 119 bits\n"
                                              "Field username has been set for: web\nField notes has been set for: web\n"));
    }
}
