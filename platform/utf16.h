#pragma once

// The Windows console gives a typed character as UTF-16, one code unit a
// key event (a character outside the Basic Multilingual Plane as two, a
// surrogate pair); vardeko holds text as UTF-8.

#include <cstddef>

namespace vardeko {

// Code units to code points, one unit at a time as the events come.
class Utf16Decoder {
public:
    // The code point that `unit` completes; 0 while the first half of a
    // pair waits for its second. A half without the other is dropped.
    char32_t take(char16_t unit);

private:
    // The first half of a pair, 0 when none waits.
    char16_t high_ = 0;
};

struct Utf8Bytes {
    unsigned char bytes[4];
    std::size_t count;
};

// The UTF-8 form of `point`, a code point that is no surrogate.
Utf8Bytes utf8_of(char32_t point);

}  // namespace vardeko
