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
