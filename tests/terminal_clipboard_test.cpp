#include "platform/terminal_clipboard.h"

#include <gtest/gtest.h>

#include <string>

using namespace vardeko;

// RFC 4648's vectors, each padding case, and bytes that a signed char
// would turn negative.
TEST(Base64, EncodesAsTheStandardSays) {
    struct Case {
        std::string bytes;
        std::string encoded;
    };
    const Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\0\0\0", 3), "AAAA"},
        {"\xff\xff\xff", "////"},
        {"\xfb\xef", "++8="},
        {"\x80", "gA=="},
        {"s3cr3t pass!", "czNjcjN0IHBhc3Mh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoded);
        EXPECT_EQ(std::string(base64_of(c.bytes)), c.encoded);
    }
}

// Inside tmux every ESC of the sequence is doubled and the whole is wrapped;
// the BEL stays as it is. An empty text gives the sequence that empties the
// clipboard.
TEST(TerminalClipboardSequence, IsOsc52WrappedForTmuxWhenInsideIt) {
    struct Case {
        std::string text;
        bool inside_tmux;
        std::string sequence;
    };
    const Case cases[] = {
        {"foobar", false, "\x1b]52;c;Zm9vYmFy\a"},
        {"foobar", true, "\x1bPtmux;\x1b\x1b]52;c;Zm9vYmFy\a\x1b\\"},
        {"", false, "\x1b]52;c;\a"},
        {"", true, "\x1bPtmux;\x1b\x1b]52;c;\a\x1b\\"},
        // A password holding ESC or BEL cannot end the sequence early.
        {"\x1b\a", false, "\x1b]52;c;Gwc=\a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + (c.inside_tmux ? " in tmux" : ""));
        EXPECT_EQ(std::string(terminal_clipboard_sequence(c.text, c.inside_tmux)), c.sequence);
    }
}
