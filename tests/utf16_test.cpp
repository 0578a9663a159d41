// The Windows console's UTF-16 code units to the UTF-8 that vardeko holds,
// as its keys come, one unit at a time.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/utf16.h"

using namespace vardeko;

namespace {

// One decoder takes the whole sequence, because a first half has to be remembered until the next
// unit comes.
std::string utf8_of_units(const std::vector<char16_t>& units) {
    Utf16Decoder decoder;
    std::string text;
    for (const char16_t unit : units) {
        // Zero means no character is complete yet, or a half was dropped, so nothing is appended;
        // a U+0000 unit would vanish here too.
        if (const char32_t point = decoder.take(unit)) {
            const Utf8Bytes utf8 = utf8_of(point);
            text.append(reinterpret_cast<const char*>(utf8.bytes), utf8.count);
        }
    }
    return text;
}

}  // namespace

TEST(Utf16, UnitsBecomeTheUtf8OfTheirCharacters) {
    struct Case {
        const char* what;
        std::vector<char16_t> units;
        std::string utf8;
    };
    // 0xd83d, 0xdd11 is 0x10000 + 0x3d * 0x400 + 0x111 = U+1F511, four bytes. An unpaired half
    // gives nothing and must not swallow the unit after it; of two first halves, the later one
    // pairs.
    const Case cases[] = {
        {"ASCII", {u'B', u'r'}, "Br"},
        {"two bytes", {0x00fc}, "\xc3\xbc"},
        {"the last of two bytes", {0x07ff}, "\xdf\xbf"},
        {"three bytes", {0x65e5}, "\xe6\x97\xa5"},
        {"the last of the plane", {0xfffd}, "\xef\xbf\xbd"},
        {"a pair", {0xd83d, 0xdd11}, "\xf0\x9f\x94\x91"},
        {"the first pair", {0xd800, 0xdc00}, "\xf0\x90\x80\x80"},
        {"the last pair", {0xdbff, 0xdfff}, "\xf4\x8f\xbf\xbf"},
        {"a word around a pair", {u'B', 0xd83d, 0xdd11, 0x00fc}, "B\xf0\x9f\x94\x91\xc3\xbc"},
        {"a second half alone", {0xdc00, u'a'}, "a"},
        {"a first half alone", {0xd83d, 0x00e9}, "\xc3\xa9"},
        {"halves apart", {0xd83d, u'a', 0xdd11}, "a"},
        {"a first half after a first half", {0xd83d, 0xd83d, 0xdd11}, "\xf0\x9f\x94\x91"},
        {"a first half at the end", {u'a', 0xd83d}, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh decoder, so a first half left at the end cannot pair with the
        // next case's units.
        EXPECT_EQ(utf8_of_units(c.units), c.utf8);
    }
}
