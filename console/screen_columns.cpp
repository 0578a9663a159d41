/*
 * Measures UTF-8 text in terminal columns and works out where the cursor lands as rows wrap. Text
 * is walked one character at a time: a byte and the continuation bytes behind it give the length,
 * lengths of two to four are decoded to a code point, and the range tables turn that into zero,
 * one or two columns. place_after passes these widths to place_for, which decides on each wrap.
 * Nothing is kept between calls.
 */
#include "console/screen_columns.h"

#include <algorithm>

namespace vardeko {

namespace {

// The code point of a well-formed character; anything else is one column
// wide, as visible_text shows it.
char32_t code_point(std::string_view text, std::size_t at, std::size_t length) {
    // Plain char may be signed, so without the cast a byte such as 0xc3 would be sign-extended and
    // spoil the shifts.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    switch (length) {
    // The bytes c3 a9 give (0x03 << 6) | 0x29 = 0xe9.
    case 2:
        return static_cast<char32_t>(((byte(0) & 0x1fU) << 6) | (byte(1) & 0x3fU));
    case 3:
        return static_cast<char32_t>(((byte(0) & 0x0fU) << 12) | ((byte(1) & 0x3fU) << 6) | (byte(2) & 0x3fU));
    case 4:
        return static_cast<char32_t>(((byte(0) & 0x07U) << 18) | ((byte(1) & 0x3fU) << 12) |
                                     ((byte(2) & 0x3fU) << 6) | (byte(3) & 0x3fU));
    default:
        return byte(0);
    }
}

struct Range {
    char32_t first;
    char32_t last;
};

// The combining marks that Latin, Greek and Cyrillic text uses, and the
// zero-width joiners and selectors.
const Range ZERO_WIDTH[] = {
    {0x0300, 0x036f}, {0x0483, 0x0489}, {0x0591, 0x05bd}, {0x200b, 0x200f}, {0x20d0, 0x20ff}, {0xfe00, 0xfe0f},
};

// The East Asian wide and full-width blocks, and the emoji.
const Range WIDE[] = {
    {0x1100, 0x115f},   {0x2e80, 0x303e},   {0x3041, 0x33ff},   {0x3400, 0x4dbf}, {0x4e00, 0x9fff},
    {0xa000, 0xa4cf},   {0xac00, 0xd7a3},   {0xf900, 0xfaff},   {0xfe30, 0xfe4f}, {0xff00, 0xff60},
    {0xffe0, 0xffe6},   {0x1f300, 0x1f64f}, {0x1f900, 0x1f9ff}, {0x20000, 0x2fffd}, {0x30000, 0x3fffd},
};

// Both ends of a range belong to it.
bool within(char32_t point, const auto& ranges) {
    for (const Range& range : ranges) {
        if (point >= range.first && point <= range.last) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool is_continuation_byte(char byte) {
    return (static_cast<unsigned char>(byte) & 0xc0) == 0x80;
}

// Returns at least 1, even on a stray continuation byte, so the loops below move forward whatever
// the text holds.
std::size_t character_length(std::string_view text, std::size_t at) {
    std::size_t end = at + 1;
    while (end < text.size() && is_continuation_byte(text[end])) {
        ++end;
    }
    return end - at;
}

std::size_t character_columns(std::string_view text, std::size_t at) {
    const std::size_t length = character_length(text, at);
    // ASCII, a lone byte and an overlong run of continuation bytes need no decoding.
    if (length < 2 || length > 4) {
        return 1;
    }
    const char32_t point = code_point(text, at, length);
    if (within(point, ZERO_WIDTH)) {
        return 0;
    }
    return within(point, WIDE) ? 2 : 1;
}

std::size_t columns_of(std::string_view text) {
    std::size_t columns = 0;
    for (std::size_t at = 0; at < text.size(); at += character_length(text, at)) {
        columns += character_columns(text, at);
    }
    return columns;
}

ScreenPlace place_for(ScreenPlace at, std::size_t width, std::size_t columns) {
    // With 80 columns, a two-column character at column 79 would reach 81 and goes to the next
    // row; a one-column character just fits. Width 0 counts as 1, so a full row still gives the
    // start of the next.
    if (columns > 0 && at.column + std::max<std::size_t>(width, 1) > columns) {
        return {at.row + 1, 0};
    }
    return at;
}

ScreenPlace place_after(std::string_view text, std::size_t columns) {
    ScreenPlace place;
    for (std::size_t at = 0; at < text.size(); at += character_length(text, at)) {
        const std::size_t width = character_columns(text, at);
        // A combining mark stays with the character before it; passed to place_for on a full row,
        // it would move the cursor down.
        if (width > 0) {
            place = place_for(place, width, columns);
            place.column += width;
        }
    }
    return place;
}

}  // namespace vardeko
