// An entry's fields from the shell, through the built program: edit one
// field from the arguments or a line of standard input, show one or all,
// the history of a password replaced.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "terminal_session.h"

using namespace terminal;

namespace {

class EntryFields : public Terminal {
protected:
    // A line of shell in the test's directory, with no terminal; its
    // standard output alone is returned, and the status.
    Finished shell(const std::string& line) {
        return run_without_terminal(
            {"/bin/sh", "-c", "cd \"$0\" && V=\"$1\" && { " + line + "; } 2>/dev/null", directory_.string(),
             VARDEKO_BINARY},
            ENVIRONMENT);
    }
};

}  // namespace

TEST_F(EntryFields, AreSetAndReadOneAtATimeFromTheShell) {
    const std::string m = "printf 'Master12\\n";
    const std::string fd = "' | \"$V\" --password-fd 0 ";
    ASSERT_TRUE(save_database(vault_, "Master12", {{"bank", "s3cret"}}).ok());
    struct Step {
        std::string line;
        int status;
        std::string out;
    };
    const Step steps[] = {
        // A legacy vault holds no fields, and a script cannot answer.
        {m + fd + "edit bank username joe", 2, ""},
        {m + fd + "seal", 0, ""},
        {m + fd + "edit bank username joe", 0, ""},
        {m + "https://bank.example/a b\\n" + fd + "edit bank url", 0, ""},
        // A secret's value comes from standard input, never the arguments.
        {m + fd + "edit bank otp JBSWY3DPEHPK3PXP", 2, ""},
        {m + "JBSWY3DPEHPK3PXP\\n" + fd + "edit bank otp", 0, ""},
        {m + fd + "show bank username", 0, "joe\n"},
        {m + fd + "show bank URL", 0, "https://bank.example/a b\n"},
        {m + fd + "show bank otp", 0, "JBSWY3DPEHPK3PXP\n"},
        {m + "n3w\\n" + fd + "edit bank password hunter2", 2, ""},
        // Notes take every line; another field's value is one line, and
        // more after it changes nothing.
        {m + "first\\r\\nsecond\\n\\nfourth\\n" + fd + "edit bank notes", 0, ""},
        {m + fd + "show bank notes", 0, "first\nsecond\n\nfourth\n"},
        {m + "GEZDGNBVGY3TQOJQ\\nmore\\n" + fd + "edit bank otp", 2, ""},
        {m + fd + "show bank otp", 0, "JBSWY3DPEHPK3PXP\n"},
        {m + fd + "show bank color", 1, ""},
        {m + "n3w-pass\\n" + fd + "--yes set bank", 0, ""},
        // Each change kept the entry as it stood: the earlier versions
        // before the new password all hold the first one.
        {m + fd + "history bank 1", 0, "s3cret\n"},
        {m + fd + "history bank 5", 0, "s3cret\n"},
        {m + fd + "history bank 6", 1, ""},
        {m + fd + "show bank", 0, "n3w-pass\n"},
        {m + fd + "find url:EXAMPLE", 0, "bank\n"},
        {m + fd + "edit bank username -", 0, ""},
        {m + fd + "find user:joe", 1, ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.line);
        const Finished finished = shell(step.line);
        EXPECT_EQ(finished.status, step.status);
        EXPECT_EQ(finished.output, step.out);
    }
    const Finished fields = shell(m + fd + "show bank --fields");
    // A value's later lines go on indented.
    EXPECT_THAT(fields.output, ::testing::StartsWith("url: https://bank.example/a b\nnotes: first\n  second\n  \n  "
                                                     "fourth\nmodified: "));
    EXPECT_THAT(fields.output, ::testing::Not(::testing::HasSubstr("JBSWY3DPEHPK3PXP")));
}

// Typed after its command, a secret would stay on the screen and come back
// with Up: the dialogue takes it at its masked prompt instead.
TEST_F(EntryFields, ASecretTypedAfterItsCommandIsNeitherTakenNorRecalled) {
    ASSERT_TRUE(save_database(vault_, "Master12", {{"bank", "s3cret"}}).ok());
    ASSERT_EQ(shell("printf 'Master12\\n' | \"$V\" --password-fd 0 seal").status, 0);
    ASSERT_TRUE(start_session(session_, VARDEKO_BINARY, directory_.string(), ENVIRONMENT));
    unlock("Master12");
    command("edit bank otp GEZDGNBVGY3TQOJQ");
    ASSERT_TRUE(expect(session_, "The words typed after the command were not taken: a secret is typed at its own "
                                 "prompt\r\n"));
    ASSERT_TRUE(expect(session_, PROMPT));
    send_keys(session_, "MFRGGZDFMZTWQ2LK\r");
    ASSERT_TRUE(expect(session_, "Field otp has been set for: bank\r\n"));
    ASSERT_TRUE(expect(session_, "Enter Command: "));
    send_keys(session_, "\x1b[A");
    ASSERT_TRUE(expect(session_, "edit bank otp"));
    send_keys(session_, "\x15");
    // A field the entry has not got is asked about first: a name mistyped
    // shows, and a secret's value never does.
    command("edit bank cvv 555");
    ASSERT_TRUE(expect(session_, "(Edit) Is cvv a secret?: "));
    send_keys(session_, "y\r");
    ASSERT_TRUE(expect(session_, "The words typed after the command were not taken: a secret is typed at its own "
                                 "prompt\r\n"));
    ASSERT_TRUE(expect(session_, PROMPT));
    send_keys(session_, "4711\r");
    ASSERT_TRUE(expect(session_, "Field cvv has been added to: bank\r\n"));
    send_keys(session_, "save\r");
    ASSERT_TRUE(expect(session_, "Save successful: true\r\n"));
    command("exit");
    end_session(session_);
    // Up brought the line back without the secret.
    EXPECT_THAT(session_.screen, ::testing::Not(::testing::HasSubstr(ERASE + "Enter Command: edit bank otp GEZ")));
    EXPECT_EQ(shell("printf 'Master12\\n' | \"$V\" --password-fd 0 show bank otp").output, "MFRGGZDFMZTWQ2LK\n");
    EXPECT_THAT(shell("printf 'Master12\\n' | \"$V\" --password-fd 0 show bank --fields").output,
                ::testing::Not(::testing::HasSubstr("cvv")));
}


// Numbered as the listing shows them, the latest first: with three earlier
// passwords, counting from the oldest gives another password for 1 and 3.
TEST_F(EntryFields, HistoryGivesThePasswordOfTheNumberTheListingShows) {
    const std::string m = "printf 'Master12\\n";
    const std::string fd = "' | \"$V\" --password-fd 0 ";
    ASSERT_TRUE(save_database(vault_, "Master12", {{"bank", "first"}}).ok());
    ASSERT_EQ(shell(m + fd + "seal").status, 0);
    for (const std::string password : {"second", "third", "now"}) {
        ASSERT_EQ(shell(m + password + "\\n" + fd + "--yes set bank").status, 0);
    }
    const struct {
        std::string number;
        int status;
        std::string out;
    } cases[] = {{"1", 0, "third\n"}, {"2", 0, "second\n"}, {"3", 0, "first\n"}, {"4", 1, ""}, {"0", 1, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        const Finished finished = shell(m + fd + "history bank " + c.number);
        EXPECT_EQ(finished.status, c.status);
        EXPECT_EQ(finished.output, c.out);
    }
}

// Files, tags and an expiry date from the shell, as a script keeps them:
// bytes out exactly as they went in, a pipe or a folder refused at once,
// a question a script cannot answer needing --yes.
TEST_F(EntryFields, AttachmentsTagsAndExpiryFromTheShell) {
    const std::string v = "printf 'Master12\\n' | \"$VARDEKO\" --password-fd 0 ";
    ASSERT_TRUE(save_database(vault_, "Master12", {{"bank", "s3cret"}, {"mail", "m"}}).ok());
    ASSERT_EQ(run_script(directory_, "printf '\\000\\001\\377\\033[2J\\n' > codes.bin && mkfifo pipe").status, 0);
    struct Step {
        std::string line;
        int status;
        std::string out;
        std::string err = "";
    };
    const Step steps[] = {
        // A legacy vault holds no attachments, and a script cannot answer.
        {v + "attach bank codes.bin", 2, "", "Fields need a sealed vault. Seal it at the next save?: "},
        {v + "seal", 0, ""},
        {v + "attach bank codes.bin", 0, "", "Attachment codes.bin (8 bytes) has been added to: bank\n"},
        {v + "show bank --attachment codes.bin > out.bin && cmp codes.bin out.bin", 0, ""},
        {v + "attach bank pipe", 2, "", "Cannot attach pipe: it is not a regular file\n"},
        {v + "attach bank .", 2, "", "Cannot attach .: it is a directory"},
        {v + "attach bank codes.bin 'a/b'", 2, "", "with no / or \\ in it"},
        {v + "attach bank codes.bin", 0, "", "Key <bank> holds these bytes as codes.bin already\n"},
        {"printf x > codes.bin && " + v + "attach bank codes.bin", 2, "",
         "There is no terminal to answer the question on (--yes answers yes)"},
        {v + "--yes attach bank codes.bin", 0, "", "Attachment codes.bin (1 byte) has been replaced for: bank\n"},
        {v + "show bank --attachment codes.bin", 0, "x"},
        {v + "edit bank tags 'mail work'", 0, ""},
        {v + "edit bank expires 2020-01-01", 0, "", "The entry counts as expired: 2020-01-01 has passed\n"},
        {v + "edit mail expires 2020-02-30", 2, "", "The expiry date was not set: 2020-02-30 is no day"},
        {v + "show bank tags", 0, "mail, work\n"},
        {v + "show bank expires", 0, "2020-01-01\n"},
        {v + "find tag:MAIL", 0, "bank\n"},
        {v + "find --expired", 0, "bank\n"},
        {v + "find tag:work,", 1, "", "No entry is tagged <work,>\n"},
        {v + "show bank --version 9", 1, "", "Key <bank> holds earlier versions 1 to 4, not 9\n"},
        {v + "detach bank codes.bin", 2, ""},
        {v + "--yes detach bank codes.bin", 0, "", "Attachment codes.bin has been removed from: bank\n"},
        {v + "detach bank codes.bin", 1, "", "Key <bank> has no attachment codes.bin\n"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.line);
        const Scripted run = run_script(directory_, step.line);
        EXPECT_EQ(run.status, step.status) << run.err;
        EXPECT_EQ(run.out, step.out);
        EXPECT_THAT(run.err, ::testing::HasSubstr(step.err));
    }
    const Scripted fields = run_script(directory_, v + "show bank --fields");
    EXPECT_THAT(fields.out, ::testing::HasSubstr("tags: mail, work\nexpires: 2020-01-01\nmodified: "));
    const Scripted history = run_script(directory_, v + "history bank");
    EXPECT_THAT(history.out, ::testing::MatchesRegex("1: replaced [-0-9: ]+ \\+01:00, changed: attachment codes.bin\n"
                                                     "2: replaced [-0-9: ]+ \\+01:00, changed: expires\n"
                                                     "3: replaced [-0-9: ]+ \\+01:00, changed: tags\n"
                                                     "4: replaced [-0-9: ]+ \\+01:00, changed: attachment codes.bin\n"
                                                     "5: replaced [-0-9: ]+ \\+01:00, changed: attachment codes.bin\n"));
    const Scripted version = run_script(directory_, v + "show bank --version 5");
    EXPECT_THAT(version.out, ::testing::MatchesRegex("key: bank\nversion: 5, replaced [-0-9: ]+ \\+01:00\npassword: \\*\\*\\*\\*\n"));
    const Scripted health = run_script(directory_, v + "health");
    EXPECT_EQ(health.status, 8);
    EXPECT_THAT(health.out, ::testing::HasSubstr("bank: weak (about "));
    EXPECT_THAT(health.out, ::testing::HasSubstr("), expired (on 2020-01-01)\n"));
}

// At the terminal the file's name is the rest of the line, blanks and
// all, Enter keeps it as the attachment's name, and an attachment of bytes
// that would act on the terminal is not put on the screen; a name typed
// after detach is its words.
TEST_F(EntryFields, AttachAndDetachAtTheTerminal) {
    ASSERT_TRUE(save_database(vault_, "Master12", {{"bank", "s3cret"}}).ok());
    ASSERT_EQ(shell("printf 'Master12\\n' | \"$V\" --password-fd 0 seal").status, 0);
    ASSERT_EQ(shell("printf '\\033[2Jkey\\n' > 'my key.bin'").status, 0);
    start();
    unlock("Master12");
    command("attach bank my key.bin");
    ASSERT_TRUE(expect(session_, "(Attach) Enter Attachment Name (Enter for my key.bin): "));
    send_keys(session_, "\r");
    ASSERT_TRUE(expect(session_, "Attachment my key.bin (8 bytes) has been added to: bank\r\n"));
    command("show bank --attachment");
    ASSERT_TRUE(expect(session_, "(Show) Enter Attachment Name: "));
    send_keys(session_, "my key.bin\r");
    ASSERT_TRUE(expect(session_, "The attachment my key.bin of <bank> is not text, which a screen cannot show"));
    // A name typed after the command is its words, blanks and all.
    command("detach bank my key.bin");
    ASSERT_TRUE(expect(session_, "Remove the attachment my key.bin from <bank>?: "));
    send_keys(session_, "y\r");
    ASSERT_TRUE(expect(session_, "Attachment my key.bin has been removed from: bank\r\n"));
    command("exit");
    end_session(session_);
    EXPECT_THAT(session_.screen, ::testing::Not(::testing::HasSubstr("\x1b[2J")));
}
