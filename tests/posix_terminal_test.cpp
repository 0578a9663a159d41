// What the POSIX terminal code decides, without a terminal: the modes keys
// are read in and what a byte stands for.

#include <termios.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/posix/terminal_modes.h"
#include "platform/terminal.h"

using namespace vardeko;

TEST(PosixTerminal, BytesStandForTheirKeys) {
    struct Case {
        int byte;
        int key;
    };
    const Case cases[] = {
        {'\r', KEY_ENTER}, {'\n', KEY_ENTER},      {127, KEY_BACKSPACE}, {8, KEY_ERASE_WORD},
        {3, KEY_CANCEL},  {4, KEY_END},           {26, KEY_SUSPEND},    {27, KEY_ESCAPE},
        {'a', 'a'},       {'\t', '\t'},           {0xc3, 0xc3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(posix::key_of_byte(c.byte, 127), c.key) << c.byte;
    }
}

// BS is Ctrl+Backspace where Backspace sends DEL; on a terminal whose
// Backspace sends BS (its erase character says so), it is Backspace, and
// DEL still is.
TEST(PosixTerminal, BackspaceIsWhatTheTerminalErasesWith) {
    EXPECT_EQ(posix::key_of_byte(8, 8), KEY_BACKSPACE);
    EXPECT_EQ(posix::key_of_byte(127, 8), KEY_BACKSPACE);
    EXPECT_EQ(posix::key_of_byte(8, 0), KEY_ERASE_WORD);
}

// The arrows, Home, End and Delete in the forms terminals send them, Ctrl
// and Alt for a word, the paste's brackets, Esc alone, and the sequences of
// other keys (F5, Ctrl+Up, a cut one) that must not pass for any, Esc
// among them.
TEST(PosixTerminal, EscapeSequencesStandForTheirKeys) {
    struct Case {
        const char* after_escape;
        int key;
    };
    const Case cases[] = {
        {"[A", KEY_UP},           {"OA", KEY_UP},           {"[B", KEY_DOWN},          {"OB", KEY_DOWN},
        {"[C", KEY_RIGHT},        {"OC", KEY_RIGHT},        {"[D", KEY_LEFT},          {"OD", KEY_LEFT},
        {"[H", KEY_HOME},         {"OH", KEY_HOME},         {"[1~", KEY_HOME},         {"[F", KEY_LINE_END},
        {"OF", KEY_LINE_END},     {"[4~", KEY_LINE_END},    {"[3~", KEY_DELETE},       {"b", KEY_WORD_LEFT},
        {"f", KEY_WORD_RIGHT},    {"[1;5D", KEY_WORD_LEFT}, {"[1;5C", KEY_WORD_RIGHT}, {"[200~", KEY_PASTE_START},
        {"[201~", KEY_PASTE_END}, {"\x7f", KEY_ERASE_WORD}, {"\b", KEY_ERASE_WORD},    {"", KEY_ESCAPE},
        {"[15~", KEY_OTHER},      {"[1;5A", KEY_OTHER},     {"[", KEY_OTHER},          {"O", KEY_OTHER},
        {"OP", KEY_OTHER},        {"x", KEY_OTHER},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(posix::key_of_escape_sequence(c.after_escape), c.key) << c.after_escape;
    }
}

// After an ESC: what the terminal has sent already, and what comes later
// (within the wait for a sequence's bytes, but not at once). An ESC with
// nothing after it at once is Esc, wherever a sequence would have started
// later; a sequence once begun is waited for, and inside a paste so is the
// byte after its ESC.
TEST(PosixTerminal, ALoneEscIsEscAtOnceAndASequenceIsReadWhole) {
    struct Case {
        const char* what;
        std::string now;
        std::string later;
        bool pasting;
        int key;
        int next_key_byte;
    };
    const Case cases[] = {
        {"nothing after it", "", "", false, KEY_ESCAPE, -1},
        {"an arrow in one piece", "[A", "", false, KEY_UP, -1},
        {"a key typed soon after Esc", "", "x", false, KEY_ESCAPE, -1},
        {"an arrow soon after Esc", "", "[A", false, KEY_ESCAPE, -1},
        {"a sequence cut after its start", "[", "1;5D", false, KEY_WORD_LEFT, -1},
        {"Alt with a key", "x", "", false, KEY_OTHER, 'x'},
        {"Alt+Backspace", "", "", false, KEY_ERASE_WORD, -1},
        {"a paste's end cut after its ESC", "", "[201~", true, KEY_PASTE_END, -1},
        {"a paste's lone ESC", "", "", true, KEY_ESCAPE, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string now = c.now;
        std::string later = c.later;
        const posix::AfterEscape after = posix::read_after_escape(
            [&now, &later](int wait_ms) {
                if (now.empty() && wait_ms > 0) {
                    now.swap(later);
                }
                if (now.empty()) {
                    return -1;
                }
                const int byte = static_cast<unsigned char>(now[0]);
                now.erase(0, 1);
                return byte;
            },
            c.pasting);
        EXPECT_EQ(after.key, c.key);
        EXPECT_EQ(after.next_key_byte, c.next_key_byte);
    }
}

// From a terminal with everything on: what must be off for keys to come
// one by one, unechoed, with Ctrl+C as a key, and what must stay on.
TEST(PosixTerminal, RawModesTakeKeysOneByOneAsTheyAre) {
    termios saved{};
    saved.c_lflag = ECHO | ICANON | ISIG | IEXTEN | ECHOE;
    saved.c_iflag = IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | IUTF8;
    saved.c_oflag = OPOST | ONLCR;
    saved.c_cc[VMIN] = 0;
    saved.c_cc[VTIME] = 5;
    const termios raw = posix::raw_modes_of(saved);
    struct Flag {
        const char* name;
        tcflag_t termios::*field;
        tcflag_t bit;
        bool on;
    };
    const Flag flags[] = {
        {"ECHO", &termios::c_lflag, ECHO, false},     {"ICANON", &termios::c_lflag, ICANON, false},
        {"ISIG", &termios::c_lflag, ISIG, false},     {"IEXTEN", &termios::c_lflag, IEXTEN, false},
        {"IXON", &termios::c_iflag, IXON, false},     {"ICRNL", &termios::c_iflag, ICRNL, false},
        {"INLCR", &termios::c_iflag, INLCR, false},   {"IGNCR", &termios::c_iflag, IGNCR, false},
        {"ISTRIP", &termios::c_iflag, ISTRIP, false}, {"BRKINT", &termios::c_iflag, BRKINT, false},
        {"OPOST", &termios::c_oflag, OPOST, true},    {"ONLCR", &termios::c_oflag, ONLCR, true},
    };
    for (const Flag& flag : flags) {
        EXPECT_EQ((raw.*flag.field & flag.bit) != 0, flag.on) << flag.name;
    }
    EXPECT_EQ(raw.c_cc[VMIN], 1);
    EXPECT_EQ(raw.c_cc[VTIME], 0);
}
