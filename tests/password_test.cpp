/*
 * Feeds read_password scripted keys through FakeSystem and checks two things: the entry it returns
 * and, in many tests, the exact bytes it writes to the terminal. A test queues its keys before it
 * calls, so keys still in the queue afterwards show where reading stopped, and a queue that runs
 * dry stands for a terminal that went away. Expected screens are put together from the prompt and
 * the redraw sequences, so a change to the wording or to the escape codes shows up here.
 * Comparison and printing of entries are defined for the assertions' sake.
 */
#include "console/password.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_system.h"

using namespace vardeko;

namespace {

const std::string PROMPT = "Enter password: ";
const PasswordKeys ASCII = PasswordKeys::PrintableAscii;
// Clears the whole row and returns to its first column before the prompt. It is built from PROMPT,
// so it must stay below it: objects at namespace scope in one file are initialised in the order
// they are written.
const std::string REDRAW = "\x1b[2K\r" + PROMPT;

std::string redraw(std::size_t stars) {
    return REDRAW + std::string(stars, '*');
}

// The expected result of an entry ended with Enter. The last value has no effect on comparisons,
// since operator== looks only at the end and the password.
PasswordEntry typed(const Secret& password) {
    return {EntryEnd::Typed, password, false};
}

}  // namespace

namespace vardeko {

// Leaves out left_out_keys, so a test that cares about it must check it by name. It has to be in
// the type's own namespace for the assertions to find it.
bool operator==(const PasswordEntry& left, const PasswordEntry& right) {
    return left.end == right.end && left.password == right.password;
}

// GoogleTest finds this by argument-dependent lookup and prints it when a comparison fails.
void PrintTo(const PasswordEntry& entry, std::ostream* out) {
    *out << static_cast<int>(entry.end) << " \"" << std::string_view(entry.password) << "\"";
}

}  // namespace vardeko

TEST(ReadPassword, EchoesOneStarPerByteAndRedrawsAfterEveryKey) {
    FakeSystem fake;
    fake.type("ab\bc\r");
    Console console = fake.console();
    EXPECT_EQ(read_password(console, false, ASCII), typed("ac"));
    // The star counts follow the keys: a makes 1, b makes 2, Backspace goes back to 1, c makes 2.
    // Enter adds only the newline, with no redraw.
    EXPECT_EQ(fake.out.str(), PROMPT + redraw(1) + redraw(2) + redraw(1) + redraw(2) + "\n");
    EXPECT_FALSE(fake.keyboard_open);
}

TEST(ReadPassword, KeepsOnlyPrintableBytes) {
    struct Case {
        std::string keys;
        Secret password;
    };
    // The literal is split after \xff because a hex escape takes in every hex digit that follows,
    // and the a would become part of it.
    const Case cases[] = {
        {"\r", ""},
        {" a b\r", " a b"},
        {"\b\bx\r", "x"},                 // Backspace on nothing changes nothing
        {"\t\x1b\x1c\x7fz\x04\r", "z"},   // other control keys are dropped
        {"\xe9\x80\xff" "a\r", "a"},      // bytes above 0x7e are not printable
        {"\xe0" "Ka\r", "Ka"},            // a console's two-code key: each code is judged alone
        {"~!\r", "~!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string_view(c.password));
        FakeSystem fake;
        fake.type(c.keys);
        Console console = fake.console();
        EXPECT_EQ(read_password(console, false, ASCII), typed(c.password));
    }
}

TEST(ReadPassword, IgnoredKeysStillRedraw) {
    FakeSystem fake;
    fake.type("\b\t");
    // Goes straight into the queue because it is a key code, not a character that type() could
    // take from a string.
    fake.keys.push_back(KEY_OTHER);
    fake.type("\r");
    Console console = fake.console();
    EXPECT_EQ(read_password(console, false, ASCII), typed(""));
    EXPECT_EQ(fake.out.str(), PROMPT + redraw(0) + redraw(0) + redraw(0) + "\n");
}

TEST(ReadPassword, CtrlCCancelsTheEntryAndTheVerification) {
    for (const std::string keys : {"ab\x03", "ab\rc\x03"}) {
        FakeSystem fake;
        fake.type(keys + "more\r");
        Console console = fake.console();
        EXPECT_EQ(read_password(console, true, ASCII), (PasswordEntry{EntryEnd::Cancelled, ""}));
        EXPECT_TRUE(fake.out.str().ends_with("*\n"));
        // The five keys of "more" and Enter are still queued, so nothing was read past Ctrl-C.
        EXPECT_EQ(fake.keys.size(), 5u);
        EXPECT_FALSE(fake.keyboard_open);
    }
}

TEST(ReadPassword, APasteIsDrawnOnceNotOncePerKey) {
    FakeSystem fake;
    fake.pasted = true;
    fake.type(std::string(1000, 'p') + "\r");
    Console console = fake.console();
    EXPECT_EQ(read_password(console, false, ASCII), typed(Secret(1000, 'p')));
    EXPECT_EQ(fake.out.str(), PROMPT + redraw(1000) + "\n");
}

TEST(ReadPassword, ALineWiderThanTheScreenIsRedrawnFromItsFirstRow) {
    FakeSystem fake;
    fake.shape = {20, true};
    // "Enter password: " is 16 wide: 4 stars fill the first row exactly,
    // the 5th starts the second, the 25th the third.
    fake.type(std::string(25, 'p') + "\b\r");
    Console console = fake.console();
    EXPECT_EQ(read_password(console, false, ASCII).password, Secret(24, 'p'));
    const std::string out = fake.out.str();
    // The row is chosen by what is already on the screen, not by what comes next: 16 + 4 columns
    // are one row, so the 5th star needs no move up. The 6th finds 21 columns on two rows and goes
    // up one.
    EXPECT_NE(out.find(redraw(4) + redraw(5) + "\r\x1b[1A\x1b[J" + PROMPT + std::string(6, '*')), std::string::npos);
    // 24 stars make 40 columns, exactly two rows, so drawing the 25th goes up one. 25 stars make
    // 41 columns on three rows, so the Backspace after them goes up two.
    EXPECT_NE(out.find("\r\x1b[1A\x1b[J" + PROMPT + std::string(25, '*') + "\r\x1b[2A\x1b[J" + PROMPT +
                       std::string(24, '*') + "\n"),
              std::string::npos);
}

TEST(ReadPassword, WithoutEscapeSequencesBlanksCoverWhatWasErased) {
    FakeSystem fake;
    fake.shape = {80, false};
    fake.type("ab\b\r");
    Console console = fake.console();
    EXPECT_EQ(read_password(console, false, ASCII), typed("a"));
    // Going from two stars to one leaves the old second star on the screen: a blank covers it and
    // \b puts the cursor back after the first.
    EXPECT_EQ(fake.out.str(), PROMPT + "\r" + PROMPT + "*" + "\r" + PROMPT + "**" + "\r" + PROMPT + "*" + " \b" + "\n");
    EXPECT_EQ(fake.out.str().find('\x1b'), std::string::npos);
}

TEST(ReadPassword, AfterAStopTheLineIsDrawnAgainOnAFreshRow) {
    FakeSystem fake;
    fake.shape = {20, true};
    fake.type(std::string(10, 'p'));
    fake.keys.push_back(KEY_RESUMED);
    fake.type("q\r");
    Console console = fake.console();
    EXPECT_EQ(read_password(console, false, ASCII).password, Secret(10, 'p') + "q");
    // No move up into what the shell printed while vardeko was stopped.
    EXPECT_TRUE(fake.out.str().ends_with("\r\x1b[1A\x1b[J" + PROMPT + std::string(10, '*') + REDRAW +
                                         std::string(10, '*') + "\r\x1b[1A\x1b[J" + PROMPT + std::string(11, '*') +
                                         "\n"));
}

TEST(ReadPassword, VerificationMatchingAtOnce) {
    FakeSystem fake;
    fake.type("pw\rpw\r");
    Console console = fake.console();
    EXPECT_EQ(read_password(console, true, ASCII), typed("pw"));
    EXPECT_EQ(fake.out.str(), PROMPT + redraw(1) + redraw(2) + "\n" +
                                  "For verification, please re-enter the password\n" + PROMPT + redraw(1) +
                                  redraw(2) + "\n");
}

TEST(ReadPassword, VerificationMatchingOnTheThirdTry) {
    FakeSystem fake;
    // x and y are the two mismatches, the second pw matches, and so the third attempt is never
    // announced.
    fake.type("pw\rx\ry\rpw\rleft over");
    Console console = fake.console();
    EXPECT_EQ(read_password(console, true, ASCII), typed("pw"));
    const std::string out = fake.out.str();
    EXPECT_NE(out.find("First password does not match second password, try again\nAttempt 1/3\n"), std::string::npos);
    EXPECT_NE(out.find("Attempt 2/3\n"), std::string::npos);
    EXPECT_EQ(out.find("Attempt 3/3"), std::string::npos);
    EXPECT_EQ(fake.keys.size(), std::string("left over").size());
}

TEST(ReadPassword, ThirdMismatchStartsOverWithANewFirstPassword) {
    FakeSystem fake;
    // After a, b and c fail against "one", "two" becomes the first password. The "one" typed next
    // must then count as a mismatch, which shows that the old password is forgotten.
    fake.type("one\ra\rb\rc\rtwo\rone\rtwo\r");
    Console console = fake.console();
    EXPECT_EQ(read_password(console, true, ASCII), typed("two"));
    const std::string out = fake.out.str();
    const std::size_t third = out.find("Attempt 3/3\n");
    // Must stop the test here: npos + 12 would wrap round to 11 and the next line would compare
    // the wrong text.
    ASSERT_NE(third, std::string::npos);
    EXPECT_EQ(out.substr(third + 12, 63), "Failed to enter password correctly twice, enter a new password\n");
    // The fresh count starts at 1 again after the start over.
    EXPECT_NE(out.find("Attempt 1/3", third), std::string::npos);
}

TEST(ReadPassword, ARuleRefusesTheFirstEntryBeforeTheSecondIsAskedFor) {
    FakeSystem fake;
    fake.type("bad\rgood\rgood\r");
    Console console = fake.console();
    // A returned text refuses the password and is shown on a line of its own; nullopt accepts it.
    const PasswordRule rule = [](const Secret& password) -> std::optional<std::string> {
        if (password == "bad") {
            return "not that one";
        }
        return std::nullopt;
    };
    EXPECT_EQ(read_password(console, true, ASCII, rule), typed("good"));
    // The first and last places are the same, so verification was not asked for after "bad".
    EXPECT_EQ(fake.out.str().find("For verification"), fake.out.str().rfind("For verification"));
    EXPECT_NE(fake.out.str().find(redraw(3) + "\nnot that one\n" + PROMPT), std::string::npos);
}

TEST(ReadPassword, EmptyPasswordVerifiesAgainstAnEmptyEntry) {
    FakeSystem fake;
    fake.type("\r\r");
    Console console = fake.console();
    EXPECT_EQ(read_password(console, true, ASCII), typed(""));
}

TEST(ReadPassword, NoTerminalOrATerminalThatGoesAwayGivesNothing) {
    const PasswordEntry nothing{EntryEnd::NoTerminal, ""};
    FakeSystem none;
    none.has_terminal = false;
    Console console = none.console();
    EXPECT_EQ(read_password(console, true, ASCII), nothing);

    FakeSystem closing;
    // No Enter follows, so the three typed characters are dropped and the password comes back
    // empty.
    closing.type("abc");
    Console closing_console = closing.console();
    EXPECT_EQ(read_password(closing_console, false, ASCII), nothing);
    EXPECT_FALSE(closing.keyboard_open);

    FakeSystem closing_in_verify;
    // An entry already finished is not returned either when the terminal goes away during its
    // verification.
    closing_in_verify.type("abc\rab");
    Console verify_console = closing_in_verify.console();
    EXPECT_EQ(read_password(verify_console, true, ASCII), nothing);
}

// A new password with characters that cannot be stored is refused, not
// stored without them; at unlock they stay left out as before, so master
// passwords made that way keep opening their vaults.
TEST(ReadPassword, ANewPasswordWithCharactersOutsideAsciiIsRefused) {
    const std::string refusal =
        "A password can only hold printable ASCII characters (no letters of other alphabets), enter another\n";
    struct Case {
        std::string keys;
        std::string said;
    };
    const Case cases[] = {
        // UTF-8 "pä", then a plain one.
        {"p\xc3\xa4\r" "pa\rpa\r", refusal},
        // A console's code-page letter in the verification.
        {"pa\r" "p\x84\r" "pa\r", refusal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        FakeSystem fake;
        fake.type(c.keys);
        Console console = fake.console();
        EXPECT_EQ(read_password(console, true, ASCII), typed("pa"));
        EXPECT_NE(fake.out.str().find(c.said), std::string::npos) << fake.out.str();
    }
    FakeSystem unlocking;
    unlocking.type("p\xc3\xa4\r");
    Console console = unlocking.console();
    EXPECT_EQ(read_password(console, false, ASCII), typed("p"));
}

// The editing keys move in the masked line at every password prompt (a
// first master password with its verification, one typed to open a
// legacy or a sealed vault), and the keys that mean nothing there (Insert,
// Page Up and Page Down arrive as KEY_OTHER, Up and Down recall nothing)
// add nothing to it.
TEST(ReadPassword, EditingKeysMoveAndOtherKeysAddNothingAtEveryPasswordPrompt) {
    // The moves cancel out: left then right, home then end, word left then word right. The cursor
    // is back at the end, so the y completes "battery".
    const std::vector<int> moves = {KEY_LEFT, KEY_OTHER, KEY_UP, KEY_DOWN, KEY_RIGHT, KEY_OTHER,
                                    KEY_HOME, KEY_LINE_END, KEY_WORD_LEFT, KEY_WORD_RIGHT};
    const auto type_entry = [&moves](FakeSystem& fake) {
        fake.type("horse batter");
        fake.keys.insert(fake.keys.end(), moves.begin(), moves.end());
        fake.type("y\r");
    };
    for (const PasswordKeys keys : {PasswordKeys::PrintableAscii, PasswordKeys::Utf8}) {
        for (const bool verify : {false, true}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(keys)) + (verify ? " verified" : ""));
            FakeSystem fake;
            type_entry(fake);
            if (verify) {
                type_entry(fake);
            }
            Console console = fake.console();
            const PasswordEntry entry = read_password(console, verify, keys);
            EXPECT_EQ(entry, typed("horse battery"));
            // Asked for by name because the comparison above does not cover it: editing keys must
            // not count as characters left out.
            EXPECT_FALSE(entry.left_out_keys);
            EXPECT_TRUE(fake.keys.empty());
        }
    }
}
