// The line editor through the built program: Tab, Up and Down, Ctrl+D at a
// password prompt, and words typed ahead of their prompts.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "terminal_session.h"

using namespace vardeko;
using namespace terminal;

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Optional;

namespace {

const std::string MASTER = "mp-long-enough";
const Database THREE = {{"backup", "1"}, {"bank", "2"}, {"zoo", "3"}};
const std::string UP = "\x1b[A";
const std::string DOWN = "\x1b[B";
// Each redraw of the command line.
const std::string COMMAND_LINE = ERASE + "Enter Command: ";

class Editing : public Terminal {
protected:
    void SetUp() override {
        Terminal::SetUp();
        ASSERT_TRUE(save_database(vault_, MASTER, THREE).ok());
        start();
        unlock(MASTER);
    }

    void TearDown() override {
        // What the screen showed is the first thing to look at when a key did
        // something else than expected.
        if (HasFailure()) {
            ::testing::Test::RecordProperty("screen", session_.screen);
            std::string shown;
            for (const char byte : session_.screen) {
                shown += byte == '\x1b' ? std::string("\\e") : byte == '\a' ? std::string("\\a") : std::string(1, byte);
            }
            std::cerr << "The screen:\n" << shown << '\n';
        }
        Terminal::TearDown();
    }

    void leave(int status = 0) {
        command("exit");
        EXPECT_EQ(wait_for_exit(session_), status);
    }
};

}  // namespace

TEST_F(Editing, TabCompletesCommandsAndKeysAndASecondTabListsThem) {
    ASSERT_TRUE(expect(session_, "Enter Command: "));
    send_keys(session_, "del\t");
    ASSERT_TRUE(expect(session_, COMMAND_LINE + "delete "));
    // Two keys begin with "b": as far as they agree, then a list under the
    // line and the line again.
    send_keys(session_, "b\t");
    ASSERT_TRUE(expect(session_, COMMAND_LINE + "delete ba"));
    send_keys(session_, "\t");
    ASSERT_TRUE(expect(session_, "\r\nbackup  bank\r\n" + COMMAND_LINE + "delete ba"));
    send_keys(session_, "n\t\r");
    ASSERT_TRUE(expect(session_, COMMAND_LINE + "delete bank \r\n(Delete) Enter Login Key: bank\r\nDelete <bank>?: "));
    send_keys(session_, "y\r");
    ASSERT_TRUE(expect(session_, "Password has been deleted for: bank\r\n"));
    // At a login-key prompt of its own.
    command("rename");
    ASSERT_TRUE(expect(session_, "(Rename) Enter Login Key: "));
    send_keys(session_, "z\t\r");
    ASSERT_TRUE(expect(session_, ERASE + "(Rename) Enter Login Key: zoo \r\n(Rename) Enter New Login Key: "));
    send_keys(session_, "zebra\r");
    ASSERT_TRUE(expect(session_, "Key <zoo> has been renamed to: zebra\r\n"));
    command("save");
    ASSERT_TRUE(expect(session_, "Save successful: true\r\n"));
    leave();
    EXPECT_EQ(contents_of(vault_, MASTER), (Database{{"backup", "1"}, {"zebra", "3"}}));
}

// Up and Down walk this run's command lines; a password typed after its
// command on the same line is dropped at the password prompt and never
// recalled.
TEST_F(Editing, UpAndDownRecallCommandLinesButNeverAPassword) {
    command("find ba");
    ASSERT_TRUE(expect(session_, "backup\r\nbank\r\n"));
    command("set web hunter2");
    ASSERT_TRUE(expect(session_, "The words typed after the command were not taken: a password is typed at its own "
                                 "prompt\r\n"));
    type_new_password("s3cret");
    ASSERT_TRUE(expect(session_, "Password has been set for: web\r\n"));
    ASSERT_TRUE(expect(session_, "Enter Command: "));
    send_keys(session_, UP);
    ASSERT_TRUE(expect(session_, COMMAND_LINE + "set web"));
    send_keys(session_, UP);
    ASSERT_TRUE(expect(session_, COMMAND_LINE + "find ba"));
    send_keys(session_, DOWN);
    ASSERT_TRUE(expect(session_, COMMAND_LINE + "set web"));
    send_keys(session_, UP + "\r");
    ASSERT_TRUE(expect(session_, "find ba\r\n(Find) Enter Text: ba\r\nbackup\r\nbank\r\n"));
    send_keys(session_, "save\r");
    ASSERT_TRUE(expect(session_, "Save successful: true\r\n"));
    leave();
    EXPECT_THAT(session_.screen, Not(HasSubstr(COMMAND_LINE + "set web hunter2")));
    EXPECT_EQ(contents_of(vault_, MASTER).find("web"), std::optional<std::string_view>("s3cret"));
}

// A line whose first word is no command is never recalled: it is as
// likely a password typed at the wrong prompt.
TEST_F(Editing, UpNeverRecallsALineThatIsNoCommand) {
    command("find ba");
    ASSERT_TRUE(expect(session_, "backup\r\nbank\r\n"));
    command("csvpass12345");
    ASSERT_TRUE(expect(session_, "Invalid command: csvpass12345\r\n"));
    ASSERT_TRUE(expect(session_, "Enter Command: "));
    send_keys(session_, UP);
    ASSERT_TRUE(expect(session_, COMMAND_LINE + "find ba"));
    send_keys(session_, "\r");
    ASSERT_TRUE(expect(session_, "backup\r\nbank\r\n"));
    leave();
    EXPECT_THAT(session_.screen, Not(HasSubstr(COMMAND_LINE + "csvpass12345")));
}

// Ctrl+D on an empty password entry ends set and reset with nothing
// changed; within an entry it does nothing.
TEST_F(Editing, CtrlDAtAPasswordPromptEndsSetAndReset) {
    command("set web");
    ASSERT_TRUE(expect(session_, PROMPT));
    send_keys(session_, "\x04");
    ASSERT_TRUE(expect(session_, "\r\nCancelled; nothing was changed\r\n"));
    command("reset");
    ASSERT_TRUE(expect(session_, "Are you sure you want to reset?: "));
    send_keys(session_, "y\r");
    ASSERT_TRUE(expect(session_, PROMPT));
    send_keys(session_, "ab\x04\x7f\x7f\x04");
    ASSERT_TRUE(expect(session_, "\r\nCancelled; nothing was changed\r\n"));
    command("save");
    ASSERT_TRUE(expect(session_, "Save successful: true\r\n"));
    leave();
    EXPECT_EQ(contents_of(vault_, MASTER), THREE);
}

// Words of one line fill the word prompts in order; a question waits for
// its own answer, and the rest of the line still fills the prompts after
// it. Keys typed before a question showed never answer it.
TEST_F(Editing, TypedAheadWordsFillWordPromptsButNeverAnswerAQuestion) {
    command("gen bank 20");
    ASSERT_TRUE(expect(session_, "(Gen) Enter Login Key: bank\r\nKey <bank> already exists, do you want to reset?: "));
    send_keys(session_, "y\r");
    ASSERT_TRUE(expect(session_, GEN_LENGTH + "20\r\nPassword has been generated for: bank\r\n"));
    command("rename bank bank");
    ASSERT_TRUE(expect(session_, "Key <bank> already has that name; nothing was renamed\r\n"));
    command("rename zoo zoo2 extra");
    ASSERT_TRUE(expect(session_, "Key <zoo> has been renamed to: zoo2\r\nNot taken from the line: extra\r\n"));
    // In one burst: the y is waiting when the question shows.
    ASSERT_TRUE(expect(session_, "Enter Command: "));
    send_keys(session_, "delete backup\ry\r");
    ASSERT_TRUE(expect(session_, "Delete <backup>?: "));
    send_keys(session_, "n\r");
    ASSERT_TRUE(expect(session_, "n\r\nNothing was deleted\r\nEnter Command: y\r\nInvalid command: y\r\n"));
    command("save");
    ASSERT_TRUE(expect(session_, "Save successful: true\r\n"));
    leave();
    const Database saved = contents_of(vault_, MASTER);
    EXPECT_EQ(saved.find("bank")->size(), 20U);
    EXPECT_EQ(saved.find("backup"), std::optional<std::string_view>("1"));
    EXPECT_EQ(saved.find("zoo2"), std::optional<std::string_view>("3"));
}

// Through the built program: keys edit in the middle of the command line,
// and a paste of two lines runs nothing until Enter, then one command whose
// prompts take what they ask for.
TEST_F(Editing, KeysEditInTheMiddleAndAPasteRunsNothingUntilEnter) {
    ASSERT_TRUE(expect(session_, "Enter Command: "));
    EXPECT_EQ(session_.paste_switches, "h");
    send_keys(session_, "fnd zoo");
    ASSERT_TRUE(expect(session_, "fnd zoo"));
    // Home, Right, then the missing letter: the cursor stays after it.
    send_keys(session_, "\x1b[H\x1b[Ci");
    ASSERT_TRUE(expect(session_, COMMAND_LINE + "find zoo\r\x1b[17C"));
    send_keys(session_, "\r");
    ASSERT_TRUE(expect(session_, COMMAND_LINE + "find zoo\r\n(Find) Enter Text: zoo\r\nzoo\r\n"));
    send_keys(session_, "\x1b[200~find ban\rfrobnicate\r\x1b[201~");
    // Echoed as it comes, the line breaks as blanks.
    ASSERT_TRUE(expect(session_, "Enter Command: find ban frobnicate "));
    send_keys(session_, "\r");
    ASSERT_TRUE(expect(session_, "bank\r\nNot taken from the line: frobnicate\r\n"));
    EXPECT_THAT(session_.screen, Not(HasSubstr("Invalid command")));
    leave();
    EXPECT_EQ(session_.paste_switches.back(), 'l');
}

// The Windows console's keys, as Linux terminals send them: Ctrl+Backspace
// as BS and Alt+Backspace as ESC DEL erase the word before the cursor, and
// an ESC with nothing after it is Esc, which clears the line at once, while
// an arrow's sequence, written in one piece, still moves.
TEST_F(Editing, CtrlBackspaceErasesAWordAndEscClearsTheLine) {
    ASSERT_TRUE(expect(session_, "Enter Command: "));
    send_keys(session_, "find zoo");
    ASSERT_TRUE(expect(session_, "find zoo"));
    send_keys(session_, "\b");
    EXPECT_THAT(expect(session_, COMMAND_LINE + "find "), Optional(COMMAND_LINE + "find "));
    send_keys(session_, "bx a");
    ASSERT_TRUE(expect(session_, "bx a"));
    send_keys(session_, "\x1b\x7f");
    EXPECT_THAT(expect(session_, COMMAND_LINE + "find bx "), Optional(COMMAND_LINE + "find bx "));
    send_keys(session_, "\x1b[D\x1b[Da");
    ASSERT_TRUE(expect(session_, COMMAND_LINE + "find bax \r\x1b[22C"));
    // An ESC with a byte after it is no Esc (Alt with a key, or tmux's Esc
    // held back until the next key): the line stays, the byte is typed.
    send_keys(session_, "\x1bx");
    ASSERT_TRUE(expect(session_, COMMAND_LINE + "find baxx \r\x1b[23C"));
    send_keys(session_, "\x1b");
    EXPECT_THAT(expect(session_, COMMAND_LINE), Optional(COMMAND_LINE));
    send_keys(session_, "find ba\r");
    ASSERT_TRUE(expect(session_, "find ba\r\n(Find) Enter Text: ba\r\nbackup\r\nbank\r\n"));
    leave();
}

// A terminal whose Backspace sends BS says so by its erase character: there
// BS is Backspace, and DEL is still.
TEST_F(Terminal, BackspaceIsBSWhereTheTerminalErasesWithIt) {
    ASSERT_TRUE(save_database(vault_, MASTER, THREE).ok());
    ASSERT_TRUE(start_session(session_, "/bin/sh", directory_.string(), ENVIRONMENT,
                              {"-c", "stty erase '^H' && exec \"$0\"", VARDEKO_BINARY}));
    ASSERT_TRUE(expect(session_, PROMPT));
    send_keys(session_, MASTER + "x\b\r");
    ASSERT_TRUE(expect(session_, "Created database loaded!\r\n"));
    ASSERT_TRUE(expect(session_, "Enter Command: "));
    send_keys(session_, "find zoo\b\b\x7f");
    ASSERT_TRUE(expect(session_, "find zoo\b \b\b \b\b \b"));
    send_keys(session_, "ba\r");
    ASSERT_TRUE(expect(session_, "backup\r\nbank\r\n"));
    send_keys(session_, "exit\r");
    EXPECT_EQ(wait_for_exit(session_), 0);
}
