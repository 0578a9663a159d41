// What the POSIX terminal code decides, without a terminal: the modes keys
// are read in and what a byte stands for.

#include <termios.h>

#include <gtest/gtest.h>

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
