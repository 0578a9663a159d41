// Text files in UTF-16 read as UTF-8: both byte orders, a character outside
// the Basic Multilingual Plane from its surrogate pair, and what is no
// character refused with where it stands.

#include <gtest/gtest.h>

#include "vault/utf16_text.h"

using namespace vardeko;

TEST(Utf16Text, ReadsBothByteOrdersAndSurrogatePairs) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"little-endian", std::string("\xFF\xFE" "a\0;\0\xFC\0", 8), "a;\xC3\xBC"},
        {"big-endian", std::string("\xFE\xFF\0a\0;\0\xFC", 8), "a;\xC3\xBC"},
        // U+65E5 and U+1F511, a pair: D83D DD11.
        {"a pair", std::string("\xFF\xFE\xE5\x65\x3D\xD8\x11\xDD", 8), "\xE6\x97\xA5\xF0\x9F\x94\x91"},
        {"only the mark", "\xFF\xFE", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Utf16Text read = utf8_of_utf16(c.bytes);
        EXPECT_FALSE(read.fault_at.has_value());
        EXPECT_EQ(std::string_view(read.text), c.text);
    }
}

TEST(Utf16Text, WhatIsNoCharacterIsRefusedWithWhereItStands) {
    struct Case {
        const char* what;
        std::string bytes;
        std::size_t at;
    };
    const Case cases[] = {
        {"a second half alone", std::string("\xFF\xFE" "a\0\x11\xDD", 6), 4},
        {"a first half before a character", std::string("\xFF\xFE\x3D\xD8" "a\0", 6), 2},
        {"a first half at the end", std::string("\xFF\xFE" "a\0\x3D\xD8", 6), 4},
        {"an odd byte left over", std::string("\xFF\xFE" "a\0b", 5), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Utf16Text read = utf8_of_utf16(c.bytes);
        EXPECT_EQ(read.fault_at, c.at);
        EXPECT_TRUE(read.text.empty());
    }
}
