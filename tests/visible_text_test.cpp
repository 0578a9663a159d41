// What a terminal is given of text that came from outside the program.

#include <gtest/gtest.h>

#include "console/visible_text.h"

using namespace vardeko;

// Each row is run through both functions, so a new case needs only its input and the expected
// output. An escape covers one byte, so a refused multi-byte sequence comes out as several.
TEST(VisibleText, ShowsPlainTextAsItIsAndEveryByteATerminalWouldActOnAsAnEscape) {
    struct Case {
        const char* name;
        // A view carries its own length, but one made from a plain literal ends at the first NUL;
        // the row with a NUL inside therefore needs the sv suffix.
        std::string_view text;
        std::string_view shown;
    };
    using namespace std::string_view_literals;
    // A hex escape takes every hex digit that follows, so the CSI row splits its literal: "\x9b"
    // "2Jb" keeps the 2 out of the escape.
    const Case cases[] = {
        {"printable ASCII, backslash included", "bank_1 (home) a\\b", "bank_1 (home) a\\b"},
        {"the empty text", "", ""},
        {"UTF-8 of two, three and four bytes", "Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x94\x91",
         "Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x94\x91"},
        {"clear the screen", "\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"},
        {"the terminal's clipboard", "\x1b]52;c;YQ==\x07", "\\x1b]52;c;YQ==\\x07"},
        {"line ends, tab, backspace, NUL and DEL", "a\r\nb\tc\bd\0e\x7f"sv, "a\\x0d\\x0ab\\x09c\\x08d\\x00e\\x7f"},
        {"a C1 control (CSI) as UTF-8", "a\xc2\x9b" "2Jb", "a\\xc2\\x9b2Jb"},
        {"the last C1 control and the first character after", "\xc2\x9f\xc2\xa0", "\\xc2\\x9f\xc2\xa0"},
        {"a right-to-left override and an isolate", "x\xe2\x80\xaey\xe2\x81\xa6z",
         "x\\xe2\\x80\\xaey\\xe2\\x81\\xa6z"},
        // Both ends of each range, beside characters just outside them.
        {"the first embedding and the last isolate", "\xe2\x80\xaa\xe2\x80\xaf \xe2\x81\xa9\xe2\x81\xb0",
         "\\xe2\\x80\\xaa\xe2\x80\xaf \\xe2\\x81\\xa9\xe2\x81\xb0"},
        {"Latin-1, not UTF-8", "Caf\xe9", "Caf\\xe9"},
        {"a sequence cut short at the end", "ab\xe6\x97", "ab\\xe6\\x97"},
        {"a continuation byte alone", "\x80x", "\\x80x"},
        {"an overlong slash", "\xc0\xaf\xe0\x80\xaf", "\\xc0\\xaf\\xe0\\x80\\xaf"},
        {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(visible_text(c.text), c.shown);
        // Escaping turns one byte into four characters ("Caf\xe9" grows from 4 to 7), so text and
        // output are equal only when nothing was escaped.
        EXPECT_EQ(shows_as_itself(c.text), c.text == c.shown);
    }
}
