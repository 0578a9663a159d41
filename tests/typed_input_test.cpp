// Word prompts on the terminal: keys typed while nothing showed them stay
// unshown.

#include <gtest/gtest.h>

#include <istream>
#include <sstream>
#include <string>

#include "console/typed_input.h"
#include "fake_system.h"

using namespace vardeko;

// Keys that were waiting when a password entry ended (typed unseen) are
// neither echoed nor erased on the screen by Backspace; the line says it
// holds them. Keys typed after are echoed as usual.
TEST(TerminalLines, KeysTypedUnseenStayUnseen) {
    struct Case {
        const char* what;
        std::string unseen;
        std::string seen;
        std::string word;
        std::string screen;
        bool hidden;
    };
    const Case cases[] = {
        {"all seen", "", "get\r", "get", "get\n", false},
        {"all unseen", "get\r", "", "get", "\n", true},
        {"unseen, then seen", "ge", "t\r", "get", "t\n", true},
        {"a seen key erased", "ge", "tx\bx\r", "getx", "tx\b \bx\n", true},
        {"an unseen key erased", "gex", "\bt\r", "get", "t\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSystem fake;
        fake.pasted = true;
        fake.type(c.unseen);
        fake.typed.hide_waiting();
        fake.type(c.seen);
        std::ostringstream screen;
        TerminalLines lines(fake.typed, screen, fake);
        std::istream in(&lines);
        std::string word;
        ASSERT_TRUE(std::getline(in, word));
        EXPECT_EQ(word, c.word);
        EXPECT_EQ(screen.str(), c.screen);
        EXPECT_EQ(lines.hidden(), c.hidden);
    }
}
