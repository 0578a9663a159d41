/*
 * Turns UTF-16 units into code points one at a time, and code points into UTF-8 bytes; the only
 * state between calls is a high surrogate still waiting for its partner.
 */
#include "platform/utf16.h"

namespace vardeko {

namespace {

bool is_high_surrogate(char16_t unit) {
    return unit >= 0xd800 && unit <= 0xdbff;
}

bool is_low_surrogate(char16_t unit) {
    return unit >= 0xdc00 && unit <= 0xdfff;
}

}  // namespace

char32_t Utf16Decoder::take(char16_t unit) {
    const char16_t high = high_;
    // Cleared before the unit is judged, so a waiting half lasts for one call only: an ordinary
    // unit discards it, another high surrogate replaces it.
    high_ = 0;
    if (is_high_surrogate(unit)) {
        high_ = unit;
        return 0;
    }
    if (is_low_surrogate(unit)) {
        if (high == 0) {
            return 0;
        }
        // Each half carries ten bits: 0xd83d then 0xde00 give 0x10000 + 0xf400 + 0x200 = 0x1f600.
        return 0x10000 + ((static_cast<char32_t>(high) - 0xd800) << 10) + (static_cast<char32_t>(unit) - 0xdc00);
    }
    return unit;
}

Utf8Bytes utf8_of(char32_t point) {
    const auto byte = [](char32_t value) { return static_cast<unsigned char>(value); };
    if (point < 0x80) {
        return {{byte(point)}, 1};
    }
    if (point < 0x800) {
        return {{byte(0xc0 | (point >> 6)), byte(0x80 | (point & 0x3f))}, 2};
    }
    if (point < 0x10000) {
        return {{byte(0xe0 | (point >> 12)), byte(0x80 | ((point >> 6) & 0x3f)), byte(0x80 | (point & 0x3f))}, 3};
    }
    // For 0x1f600 the four bytes are f0 9f 98 80.
    return {{byte(0xf0 | (point >> 18)), byte(0x80 | ((point >> 12) & 0x3f)), byte(0x80 | ((point >> 6) & 0x3f)),
             byte(0x80 | (point & 0x3f))},
            4};
}

}  // namespace vardeko
