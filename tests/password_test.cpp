#include "console/password.h"

#include <gtest/gtest.h>

#include "fake_console.h"

namespace {

const std::string PROMPT = "Enter password: ";
const std::string REDRAW = "\x1b[2K\r" + PROMPT;

std::string redraw(std::size_t stars) {
    return REDRAW + std::string(stars, '*');
}

}  // namespace

TEST(ReadPassword, EchoesOneStarPerByteAndRedrawsAfterEveryKey) {
    FakeConsole fake;
    fake.type("ab\bc\r");
    Console console = fake.console();
    EXPECT_EQ(read_password(console, false), "ac");
    EXPECT_EQ(fake.out.str(), PROMPT + redraw(1) + redraw(2) + redraw(1) + redraw(2) + "\n");
    EXPECT_EQ(fake.keyboard_users, 0);
}

TEST(ReadPassword, KeepsOnlyPrintableBytes) {
    struct Case {
        std::string keys;
        Secret password;
    };
    const Case cases[] = {
        {"\r", ""},
        {" a b\r", " a b"},
        {"\b\bx\r", "x"},                 // Backspace on nothing changes nothing
        {"\t\x1b\x03\x04\x7fz\r", "z"},   // control keys, Ctrl+C among them, are dropped
        {"\xe9\x80\xff" "a\r", "a"},      // bytes above 0x7e are not printable
        {"\x1b[A\r", "[A"},               // each code of an arrow key is judged alone
        {"~!\r", "~!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string_view(c.password));
        FakeConsole fake;
        fake.type(c.keys);
        Console console = fake.console();
        EXPECT_EQ(read_password(console, false), c.password);
    }
}

TEST(ReadPassword, IgnoredKeysStillRedraw) {
    FakeConsole fake;
    fake.type("\b\t\r");
    Console console = fake.console();
    EXPECT_EQ(read_password(console, false), "");
    EXPECT_EQ(fake.out.str(), PROMPT + redraw(0) + redraw(0) + "\n");
}

TEST(ReadPassword, VerificationMatchingAtOnce) {
    FakeConsole fake;
    fake.type("pw\rpw\r");
    Console console = fake.console();
    EXPECT_EQ(read_password(console, true), "pw");
    EXPECT_EQ(fake.out.str(), PROMPT + redraw(1) + redraw(2) + "\n" +
                                  "For verification, please re-enter the password\n" + PROMPT + redraw(1) +
                                  redraw(2) + "\n");
}

TEST(ReadPassword, VerificationMatchingOnTheThirdTry) {
    FakeConsole fake;
    fake.type("pw\rx\ry\rpw\rleft over");
    Console console = fake.console();
    EXPECT_EQ(read_password(console, true), "pw");
    const std::string out = fake.out.str();
    EXPECT_NE(out.find("First password does not match second password, try again\nAttempt 1/3\n"), std::string::npos);
    EXPECT_NE(out.find("Attempt 2/3\n"), std::string::npos);
    EXPECT_EQ(out.find("Attempt 3/3"), std::string::npos);
    EXPECT_EQ(fake.keys.size(), std::string("left over").size());
}

TEST(ReadPassword, ThirdMismatchStartsOverWithANewFirstPassword) {
    FakeConsole fake;
    fake.type("one\ra\rb\rc\rtwo\rone\rtwo\r");
    Console console = fake.console();
    EXPECT_EQ(read_password(console, true), "two");
    const std::string out = fake.out.str();
    const std::size_t third = out.find("Attempt 3/3\n");
    ASSERT_NE(third, std::string::npos);
    EXPECT_EQ(out.substr(third + 12, 63), "Failed to enter password correctly twice, enter a new password\n");
    // The fresh count starts at 1 again after the start over.
    EXPECT_NE(out.find("Attempt 1/3", third), std::string::npos);
}

TEST(ReadPassword, EmptyPasswordVerifiesAgainstAnEmptyEntry) {
    FakeConsole fake;
    fake.type("\r\r");
    Console console = fake.console();
    EXPECT_EQ(read_password(console, true), "");
}

TEST(ReadPassword, NoTerminalOrATerminalThatGoesAwayGivesNothing) {
    FakeConsole none;
    none.has_terminal = false;
    Console console = none.console();
    EXPECT_EQ(read_password(console, true), std::nullopt);

    FakeConsole closing;
    closing.type("abc");
    Console closing_console = closing.console();
    EXPECT_EQ(read_password(closing_console, false), std::nullopt);
    EXPECT_EQ(closing.keyboard_users, 0);

    FakeConsole closing_in_verify;
    closing_in_verify.type("abc\rab");
    Console verify_console = closing_in_verify.console();
    EXPECT_EQ(read_password(verify_console, true), std::nullopt);
}
