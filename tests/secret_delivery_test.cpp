/*
 * Delivers a secret through a scripted system and checks where it ends up: on the clipboard, among
 * the messages or on standard output. The first test crosses run modes with routes, builds a new
 * fake system for each case and afterwards reads what the fake recorded. In the dialogue the
 * screen is the message stream itself; a one-shot run gets a separate stream for its data, so the
 * two can be told apart. The second test covers a delivery without a question and a clipboard that
 * refuses.
 */
#include "console/commands/secret_delivery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_system.h"

using namespace vardeko;

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// A password that would draw on a terminal if written to it as it is.
const std::string DRAWING = "p\x1b[2Jw";
const std::string QUESTION = "Show it on the screen?: ";

// Used for the trace of a failing case. Without a default the compiler can point out a mode added
// later; the last return serves values outside the switch.
std::string mode_name(RunMode mode) {
    switch (mode) {
    case RunMode::Dialogue:
        return "dialogue";
    case RunMode::OneShotAtTerminal:
        return "one-shot at a terminal";
    case RunMode::OneShotPiped:
        return "one-shot piped";
    }
    return "?";
}

}  // namespace

// Every way a secret leaves: which mode and route copy it, which write it,
// where a question comes first and what a no leaves.
TEST(SecretDelivery, GoesWhereTheModeAndTheRouteSay) {
    enum class Goes { Copied, Written, Declined };
    struct Case {
        RunMode mode;
        SecretRoute route;
        // What the user types at the question; empty where none is asked.
        std::string answer;
        bool asked;
        Goes goes;
        // What standard output (the screen, in the dialogue) gets.
        std::string shown;
    };
    // Clipboard copies in each mode, ClipboardInDialogue only in the dialogue, Output in none. A
    // secret written to a terminal waits for a question and has its escape byte spelled out as
    // text; a pipe gets the bytes as they are, without a question.
    const Case cases[] = {
        {RunMode::Dialogue, SecretRoute::Clipboard, "", false, Goes::Copied, ""},
        {RunMode::OneShotAtTerminal, SecretRoute::Clipboard, "", false, Goes::Copied, ""},
        {RunMode::OneShotPiped, SecretRoute::Clipboard, "", false, Goes::Copied, ""},
        {RunMode::Dialogue, SecretRoute::ClipboardInDialogue, "", false, Goes::Copied, ""},
        {RunMode::OneShotAtTerminal, SecretRoute::ClipboardInDialogue, "y", true, Goes::Written, "p\\x1b[2Jw\n"},
        {RunMode::OneShotAtTerminal, SecretRoute::ClipboardInDialogue, "n", true, Goes::Declined, ""},
        {RunMode::OneShotPiped, SecretRoute::ClipboardInDialogue, "", false, Goes::Written, DRAWING + "\n"},
        {RunMode::Dialogue, SecretRoute::Output, "yes", true, Goes::Written, "p\\x1b[2Jw\n"},
        {RunMode::Dialogue, SecretRoute::Output, "no", true, Goes::Declined, ""},
        {RunMode::OneShotAtTerminal, SecretRoute::Output, "y", true, Goes::Written, "p\\x1b[2Jw\n"},
        {RunMode::OneShotPiped, SecretRoute::Output, "", false, Goes::Written, DRAWING + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(mode_name(c.mode) + ", route " + std::to_string(static_cast<int>(c.route)) + ", answer " +
                     c.answer);
        FakeSystem fake(c.answer);
        Console console = fake.console();
        std::ostringstream output;
        // The dialogue keeps the console as the fake made it, so the secret lands among the
        // messages.
        if (c.mode != RunMode::Dialogue) {
            run_as_one_shot(console, output, c.mode == RunMode::OneShotAtTerminal);
        }
        const Step step = deliver_secret(console, DRAWING,
                                         {.route = c.route,
                                          .what = "Password <bank>",
                                          .question = QUESTION,
                                          .not_shown = "The password was not shown"});
        // A declined question is no failure: the step is the same as after a delivery.
        EXPECT_EQ(step, Step::Continue);
        const std::string messages = fake.out.str();
        const std::string shown = c.mode == RunMode::Dialogue ? messages : output.str();
        EXPECT_EQ(messages.find(QUESTION) != std::string::npos, c.asked);
        EXPECT_EQ(fake.copied, c.goes == Goes::Copied ? std::vector<std::string>{DRAWING} : std::vector<std::string>{});
        EXPECT_EQ(messages.find("The password was not shown\n") != std::string::npos, c.goes == Goes::Declined);
        if (c.goes == Goes::Copied) {
            EXPECT_THAT(messages, HasSubstr("Password <bank> copied to clipboard\n"));
            EXPECT_THAT(output.str(), IsEmpty());
        } else if (c.mode == RunMode::Dialogue) {
            const std::string after = c.goes == Goes::Declined ? "The password was not shown\n" : "";
            // Whatever follows the question is compared whole, so nothing else may be printed.
            // Each dialogue case that reaches this line has asked, which the search relies on.
            EXPECT_EQ(messages.substr(messages.find(QUESTION) + QUESTION.size()), c.shown + after);
        } else {
            EXPECT_EQ(shown, c.shown);
        }
        // The escape reaches a terminal as visible text only.
        EXPECT_THAT(messages, Not(HasSubstr("\x1b")));
    }
}

// A one-time code holds for seconds: no question, and how it shows on a
// screen is the command's to say; a clipboard that refuses leaves it not
// done.
TEST(SecretDelivery, WithoutAQuestionOrAClipboard) {
    FakeSystem at_terminal;
    Console console = at_terminal.console();
    std::ostringstream output;
    run_as_one_shot(console, output, true);
    // The line feed counts too: three bytes become three stars, and the command's own rendering is
    // what the screen gets.
    EXPECT_EQ(deliver_secret(console, "a\nb",
                             {.route = SecretRoute::Output,
                              .what = "notes",
                              .on_screen = [](std::string_view value) { return std::string(value.size(), '*'); }}),
              Step::Continue);
    EXPECT_EQ(output.str(), "***\n");
    EXPECT_THAT(at_terminal.out.str(), IsEmpty());

    FakeSystem refusing;
    refusing.clipboard_answer = Result::failure(Result::Code::Failed, "", "no clipboard tool was found");
    Console dialogue = refusing.console();
    EXPECT_EQ(deliver_secret(dialogue, "123456",
                             {.route = SecretRoute::ClipboardInDialogue, .what = "Code for <bank>", .copied = "never"}),
              Step::NotDoneHere);
    // The result's problem ends the message; the text given as copied does not appear.
    EXPECT_EQ(refusing.out.str(), "Code for <bank> was not copied: no clipboard tool was found\n");
    EXPECT_THAT(refusing.to_clear, IsEmpty());
}
