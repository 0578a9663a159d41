/*
 * Runs the get command on a scripted system and checks what it copies, prints and returns. Each
 * test puts the key in the fake's input stream, builds a Console on the fake and a vault with a
 * small table, then calls run_get. The command looks the key up, finds a clipboard before it
 * copies, and leaves the text to be cleared only once the copy has worked. The fake records those
 * calls, so a test can tell how far the command got. The fake must outlive the Console built on
 * it.
 */
#include "console/commands/commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "printers.h"
#include "fake_system.h"

using namespace vardeko;

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The empty password is there to show that a key stored with nothing is still found and copied,
// unlike a key that is missing.
const Database VAULT = {{"bank", "s3cret"}, {"empty", ""}};

OpenVault vault_of(const Database& database) {
    OpenVault vault;
    vault.table = TrackedTable(database);
    return vault;
}

}  // namespace

TEST(Get, CopiesTheStoredPasswordAndShowsOnlyTheKey) {
    struct Case {
        std::string key;
        std::vector<std::string> copied;
        std::string line;
        // Continue is the default, so only the rows for missing keys name a step.
        Step step = Step::Continue;
    };
    // Lookup is exact: Bank differs from bank only in case and ban is only its beginning, and both
    // are refused with nothing copied.
    const Case cases[] = {
        {"bank", {"s3cret"}, "Password <bank> copied to clipboard\nThe clipboard will be cleared in 45 seconds\n"},
        {"empty", {""}, "Password <empty> copied to clipboard\nThe clipboard will be cleared in 45 seconds\n"},
        {"Bank", {}, "Key <Bank> does not exist\n", Step::NoSuchKey},
        {"ban", {}, "Key <ban> does not exist\n", Step::NoSuchKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        FakeSystem fake(c.key);
        Console console = fake.console();
        OpenVault vault = vault_of(VAULT);
        EXPECT_EQ(run_get(console, vault), c.step);
        EXPECT_EQ(fake.copied, c.copied);
        // What is left for clearing must be the very text that was copied; for a missing key both
        // lists stay empty.
        EXPECT_EQ(fake.to_clear, c.copied);
        EXPECT_EQ(fake.out.str(), "(Get) Enter Key: " + c.line);
        EXPECT_EQ(vault.table.entries(), VAULT);
    }
}

// Sent with OSC 52, the password may or may not have arrived: the line says
// where it went and that the terminal decides.
TEST(Get, SaysWhichClipboardThePasswordWentTo) {
    struct Case {
        ClipboardChoice choice;
        ClipboardKind kind;
        std::string line;
    };
    // The wording follows the kind of clipboard found, not the choice asked for: the first two
    // rows make the same choice and get different lines.
    const Case cases[] = {
        {ClipboardChoice::Automatic, ClipboardKind::System, "Password <bank> copied to clipboard\n"},
        {ClipboardChoice::Automatic, ClipboardKind::Terminal,
         "Password <bank> sent to the terminal's clipboard (OSC 52); the terminal must allow it\n"},
        {ClipboardChoice::Terminal, ClipboardKind::Terminal,
         "Password <bank> sent to the terminal's clipboard (OSC 52); the terminal must allow it\n"},
        {ClipboardChoice::System, ClipboardKind::System, "Password <bank> copied to clipboard\n"},
    };
    for (const Case& c : cases) {
        FakeSystem fake("bank");
        fake.clipboard_found.kind = c.kind;
        Console console = fake.console();
        console.clipboard_choice = c.choice;
        OpenVault vault = vault_of(VAULT);
        EXPECT_EQ(run_get(console, vault), Step::Continue);
        EXPECT_THAT(fake.clipboard_choices, ElementsAre(c.choice));
        EXPECT_THAT(fake.copied_to, ElementsAre(c.kind));
        EXPECT_EQ(fake.out.str(), "(Get) Enter Key: " + c.line + "The clipboard will be cleared in 45 seconds\n");
    }
}

TEST(Get, SaysSoWhenTheClipboardWillNotBeCleared) {
    FakeSystem fake("bank");
    // Failing to arrange the clearing does not undo the copy, so the command still returns
    // Continue and only its second line changes.
    fake.clearing_works = false;
    Console console = fake.console();
    OpenVault vault = vault_of(VAULT);
    EXPECT_EQ(run_get(console, vault), Step::Continue);
    EXPECT_EQ(fake.out.str(), "(Get) Enter Key: Password <bank> copied to clipboard\n"
                              "The clipboard will not be cleared: the clearing process could not start\n");
}

// Whether no clipboard is found or the one found fails: not done, which a
// one-shot get turns into its status.
TEST(Get, ReportsAClipboardThatCouldNotBeReached) {
    const Result failure = Result::failure(Result::Code::Failed, "", "no clipboard tool found");
    // With false the search for a clipboard fails, so no copy is tried. With true the copy itself
    // fails, and the fake still records s3cret because it notes the attempt before answering.
    for (const bool found : {false, true}) {
        SCOPED_TRACE(found);
        FakeSystem fake("bank");
        (found ? fake.clipboard_answer : fake.clipboard_found.result) = failure;
        Console console = fake.console();
        OpenVault vault = vault_of(VAULT);
        EXPECT_EQ(run_get(console, vault), Step::NotDoneHere);
        EXPECT_EQ(fake.copied, found ? std::vector<std::string>{"s3cret"} : std::vector<std::string>{});
        EXPECT_EQ(fake.out.str(), "(Get) Enter Key: Password <bank> was not copied: no clipboard tool found\n");
        EXPECT_THAT(fake.to_clear, IsEmpty());
    }
}

// Ctrl+C, Ctrl+D or the end of input end the command; the loop decides
// whether the run ends.
TEST(Get, NoKeyEndsTheCommandWithNothingCopied) {
    for (const std::string words : {"", "\x03", "\x04"}) {
        // All three arrive through the word stream, not the key queue.
        FakeSystem fake(words);
        Console console = fake.console();
        OpenVault vault = vault_of(VAULT);
        EXPECT_EQ(run_get(console, vault), Step::Continue);
        EXPECT_THAT(fake.copied, IsEmpty());
    }
}
