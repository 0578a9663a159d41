#pragma once

// How text lies on a terminal's screen: the columns each character takes
// (none for a combining mark, two for a wide East Asian one) and where the
// cursor stands after writing it, rows wrapped at the screen's width.

#include <cstddef>
#include <string_view>

namespace vardeko {

bool is_continuation_byte(char byte);

// The bytes of the UTF-8 character that starts at `at`.
std::size_t character_length(std::string_view text, std::size_t at);

// The columns the character that starts at `at` takes.
std::size_t character_columns(std::string_view text, std::size_t at);

std::size_t columns_of(std::string_view text);

struct ScreenPlace {
    std::size_t row = 0;
    // `columns` itself after a row is filled: the terminal holds the cursor
    // on the row's last column until the next character wraps it.
    std::size_t column = 0;
};

// Where the cursor stands after `text` is written from the start of a row
// on a screen `columns` wide (0: unknown, one endless row).
ScreenPlace place_after(std::string_view text, std::size_t columns);

// Where a character `width` columns wide goes when the cursor is at `at`.
ScreenPlace place_for(ScreenPlace at, std::size_t width, std::size_t columns);

}  // namespace vardeko
