// Moving and editing anywhere in a line, echoed and masked, pastes, and
// what each key draws.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "fake_system.h"

using namespace vardeko;

namespace {

// Keys written as text: a few characters stand for the keys that move.
// `|` is typed as itself last: where it lands in the line is the cursor.
void type_keys(FakeSystem& fake, const std::string& keys) {
    for (const char key : keys) {
        switch (key) {
        case '<':
            fake.keys.push_back(KEY_LEFT);
            break;
        case '>':
            fake.keys.push_back(KEY_RIGHT);
            break;
        case '^':
            fake.keys.push_back(KEY_HOME);
            break;
        case '$':
            fake.keys.push_back(KEY_LINE_END);
            break;
        case '{':
            fake.keys.push_back(KEY_WORD_LEFT);
            break;
        case '}':
            fake.keys.push_back(KEY_WORD_RIGHT);
            break;
        case '~':
            fake.keys.push_back(KEY_DELETE);
            break;
        case '[':
            fake.keys.push_back(KEY_PASTE_START);
            break;
        case ']':
            fake.keys.push_back(KEY_PASTE_END);
            break;
        default:
            fake.keys.push_back(static_cast<unsigned char>(key));
            break;
        }
    }
}

Completion fruit(std::string_view, std::string_view word) {
    Completion completion;
    for (const char* candidate : {"apple", "banana"}) {
        if (std::string_view(candidate).starts_with(word)) {
            completion.candidates.emplace_back(candidate);
        }
    }
    completion.count = completion.candidates.size();
    completion.common = common_beginning(completion.candidates);
    return completion;
}

struct Case {
    const char* what;
    std::string keys;
    // The line with `|` where the cursor stood.
    std::string line;
};

std::string edited(const std::string& keys, bool masked) {
    FakeSystem fake;
    type_keys(fake, keys + "|\r");
    LineOptions options;
    options.masked = masked;
    options.complete = masked ? Completer() : Completer(fruit);
    const EditedLine line = fake.editor.edit("> ", options);
    EXPECT_EQ(line.end, LineEnd::Enter);
    return std::string(line.text.begin(), line.text.end());
}

}  // namespace

TEST(LineEditing, KeysMoveAndEditAnywhereInTheLine) {
    const Case cases[] = {
        {"Left", "abc<<", "a|bc"},
        {"Left stops at the start", "abc<<<<<", "|abc"},
        {"Right stops at the end", "abc<>>", "abc|"},
        {"Home and End", "abc^", "|abc"},
        {"Ctrl+A and Ctrl+E", "abc\x01\x05", "abc|"},
        {"End after Home", "abc^$", "abc|"},
        {"typed in the middle", "ac<b", "ab|c"},
        {"a word back", "get bank{", "get |bank"},
        {"two words back", "get bank {{", "|get bank "},
        {"a word forward", "get bank^}", "get| bank"},
        {"two words forward", "get bank^}}", "get bank|"},
        {"Backspace in the middle", "abc<\b", "a|c"},
        {"Delete", "abc<<~", "a|c"},
        {"Delete at the end", "abc~", "abc|"},
        {"Ctrl+D inside the line deletes", "abc<<\x04", "a|c"},
        // Only an empty line ends with it, wherever the cursor stands.
        {"Ctrl+D at the start of the line deletes", "abc^\x04", "|bc"},
        {"Ctrl+W", "get bank\x17", "get |"},
        {"Ctrl+W before a blank", "get bank \x17", "get |"},
        {"Ctrl+K", "get bank{\x0b", "get |"},
        {"Ctrl+U erases before the cursor", "get bank{\x15", "|bank"},
        {"Esc clears the whole line", "get bank{<\x1b", "|"},
        {"Esc, then typed", "get\x1bshow", "show|"},
        {"a character of two bytes is one", "a\xc3\xa9<", "a|\xc3\xa9"},
        {"a wide character is one", "a\xe6\x97\xa5\xe6\x9c\xac<", "a\xe6\x97\xa5|\xe6\x9c\xac"},
        {"Tab completes the word before the cursor", "x bx<\t", "x banana |x"},
        {"Tab before a blank adds none", "b x^>\t", "banana| x"},
        {"a paste is one edit", "[find Goo\rfrobnicate]", "find Goo frobnicate|"},
        {"a paste's line ends are one blank", "[a\r\n\rb\r]", "a b |"},
        {"a paste takes Tab, Ctrl keys and Esc as no edit", "[a\tb\x15\x1b\x03]", "a b|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(edited(c.keys, false), c.line);
    }
}

// Among the stars the same keys move, but a word is the whole entry: no
// key tells where the password has its blanks.
TEST(LineEditing, MaskedKeysMoveAmongTheStars) {
    const Case cases[] = {
        {"Left", "secret<<", "secr|et"},
        {"Home, then typed", "ecret^s", "s|ecret"},
        {"a word back is the start", "pass word{", "|pass word"},
        {"a word forward is the end", "pass word^}", "pass word|"},
        {"Ctrl+W erases all before the cursor", "pass word<\x17", "|d"},
        {"Esc clears all the stars", "pass word<<\x1b", "|"},
        {"Delete", "abc^~", "|bc"},
        {"a pasted line end is no key", "[pw\r]", "pw|"},
        {"a paste ends at its first line end", "[pw\rsave\r]", "pw|"},
        {"keys typed after such a paste are taken", "[pw\rsave]x", "pwx|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(edited(c.keys, true), c.line);
    }
}

// A password is one line: pasted lines after the first are left out, and
// said to be, so that a new password is refused rather than two joined.
TEST(LineEditing, AMaskedPasteOfSeveralLinesLeavesTheRestOut) {
    for (const auto& [keys, left_out] : {std::pair{"[pw\r]\r", false}, std::pair{"[pw\rsave\r]\r", true}}) {
        SCOPED_TRACE(keys);
        FakeSystem fake;
        type_keys(fake, keys);
        LineOptions options;
        options.masked = true;
        const EditedLine line = fake.editor.edit("> ", options);
        EXPECT_EQ(std::string(line.text.begin(), line.text.end()), "pw");
        EXPECT_EQ(line.left_out, left_out);
    }
}

// Each key draws the line once: the prompt and the line, then the cursor
// back where it stands; Enter puts it after the line first.
TEST(LineEditing, EachKeyDrawsTheLineOnceWithTheCursorInPlace) {
    struct Screen {
        const char* what;
        int columns;
        std::string keys;
        std::string screen;
    };
    const std::string erase = "\x1b[2K\r";
    const Screen cases[] = {
        {"in one row", 80, "ab<X\r", "> ab" + erase + "> ab\r\x1b[3C" + erase + "> aXb\r\x1b[4C" + erase + "> aXb\n"},
        {"masked", 80, "ab<\r", "> " + erase + "> *" + erase + "> **" + erase + "> **\r\x1b[3C" + erase + "> **\n"},
        // Two rows of ten: up to the first row, the screen below erased.
        {"over two rows", 10, "abcdefghijkl^~\r",
         "> abcdefghijkl\r\x1b[1A\x1b[J> abcdefghijkl\r\x1b[1A\x1b[2C\r\x1b[J> bcdefghijkl\r\x1b[1A\x1b[2C"
         "\r\x1b[J> bcdefghijkl\n"},
        // A wide character does not fit in the row's last column: it
        // starts the next row, and so does the cursor before it.
        {"a wide character wraps whole", 5, "abc\xe6\x97\xa5<\r",
         "> abc\xe6\x97\xa5\r\x1b[1A\x1b[J> abc\xe6\x97\xa5\r\r\x1b[1A\x1b[J> abc\xe6\x97\xa5\n"},
    };
    for (const Screen& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSystem fake;
        fake.shape.columns = c.columns;
        type_keys(fake, c.keys);
        LineOptions options;
        options.masked = std::string(c.what) == "masked";
        fake.editor.edit("> ", options);
        EXPECT_EQ(fake.out.str(), c.screen);
    }
}
