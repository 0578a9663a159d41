#include "platform/terminal_clipboard.h"

#include <gtest/gtest.h>

#include <optional>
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
        bool wrap_for_tmux;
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
        SCOPED_TRACE(c.text + (c.wrap_for_tmux ? " in tmux" : ""));
        EXPECT_EQ(std::string(terminal_clipboard_sequence(c.text, c.wrap_for_tmux)), c.sequence);
    }
}

// tmux's answers to `show -gv set-clipboard` and `show -gv allow-passthrough`
// (nullopt: no answer). Passthrough wins where both are open, so that tmux
// keeps no buffer of the password; "external" takes nothing from programs.
TEST(TmuxRoute, FollowsTmuxsOptions) {
    struct Case {
        std::optional<std::string> set_clipboard;
        std::optional<std::string> allow_passthrough;
        TerminalRoute route;
    };
    const Case cases[] = {
        {"on", "on", TerminalRoute::TmuxPassthrough},
        {"off", "all", TerminalRoute::TmuxPassthrough},
        {"on", "off", TerminalRoute::TmuxBuffer},
        {"external", "off", TerminalRoute::Blocked},
        {"off", "off", TerminalRoute::Blocked},
        // tmux before 3.3 knows no allow-passthrough and passes it always.
        {"external", std::nullopt, TerminalRoute::TmuxPassthrough},
        // A tmux that cannot be asked is given what got through before.
        {std::nullopt, std::nullopt, TerminalRoute::TmuxPassthrough},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set_clipboard.value_or("-") + " " + c.allow_passthrough.value_or("-"));
        EXPECT_EQ(tmux_route(c.set_clipboard, c.allow_passthrough), c.route);
    }
}
