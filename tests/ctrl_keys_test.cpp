// Ctrl+C and Ctrl+D after the start-up.
// The fake console's words stand for the terminal's: "\x03" is Ctrl+C at a
// word prompt, "\x04" Ctrl+D on an empty line, and the end of the words the
// end of input.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "console/commands/commands.h"
#include "dialogue.h"
#include "sample_vaults.h"

using namespace vardeko;
using namespace dialogue;

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

const std::string UNSAVED = "There are unsaved changes: save keeps them, exit leaves without them\n";

}  // namespace

TEST_F(Dialogue, CtrlCOrCtrlDAtAQuestionInsideACommandEndsOnlyTheCommand) {
    for (const std::string key : {"\x03", "\x04"}) {
        for (const std::string command : {"set", "set bank", "reset", "get"}) {
            SCOPED_TRACE(command + (key == "\x03" ? " Ctrl+C" : " Ctrl+D"));
            given_vault("mp", {{"bank", "old"}});
            FakeSystem fake("set mail " + command + " " + key + " print save exit");
            fake.type("mp\r" "pw\rpw\r");
            EXPECT_EQ(run(fake), 0);
            // The command says why it did nothing, on a line of its own.
            EXPECT_THAT(fake.out.str(), HasSubstr("\nEnter Command: bank\nmail\nEnter Command: Save successful: true\n"));
            EXPECT_EQ(vault_contents("mp"), (Database{{"bank", "old"}, {"mail", "pw"}}));
        }
    }
}

TEST_F(Dialogue, LeavingWithUnsavedChangesTakesASecondCtrlCOrCtrlD) {
    struct Case {
        std::string words;
        int status;
        std::string out_end;
    };
    const Case cases[] = {
        {"\x03 \x03", 130, "Enter Command: " + UNSAVED + "Enter Command: "},
        {"\x04 \x04", 0, "Enter Command: " + UNSAVED + "Enter Command: "},
        {"\x03 \x04", 0, "Enter Command: " + UNSAVED + "Enter Command: "},
        // Not in a row: the line comes again.
        {"\x03 menu \x03 exit", 0, UNSAVED + "Enter Command: " + MENU + "Enter Command: " + UNSAVED + "Enter Command: "},
        // A save in between: nothing is unsaved any more.
        {"\x03 save \x03", 130, UNSAVED + "Enter Command: Save successful: true\nEnter Command: "},
        // The end of input is final: the line, then the end.
        {"", 0, "Enter Command: \n" + UNSAVED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        std::filesystem::remove(vault_);
        FakeSystem fake("set bank " + c.words);
        fake.type("mp\rmp\r" "pw\rpw\r");
        EXPECT_EQ(run(fake), c.status);
        EXPECT_THAT(fake.out.str(), EndsWith(c.out_end));
    }
    // A reset counts as a change; with nothing changed, one is enough.
    for (const auto& [words, status] : {std::pair{"reset y \x03 \x03", 130}, {"\x03", 130}, {"\x04", 0}}) {
        SCOPED_TRACE(words);
        given_vault("mp", {});
        FakeSystem fake(words);
        fake.type("mp\r" "new\rnew\r");
        EXPECT_EQ(run(fake), status);
        EXPECT_EQ(fake.out.str().find(UNSAVED) != std::string::npos, std::string(words).starts_with("reset"));
    }
}

