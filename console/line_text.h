#pragma once

// The text of a line being edited, apart from the screen: where characters
// and words begin and end, what shows of it, and how Tab's candidates are
// listed.

#include <cstddef>
#include <string>
#include <string_view>

#include "console/line_editor.h"

namespace vardeko {

// One mark a byte of a line: whether the screen showed it as typed.
inline constexpr char MARK_SHOWN = 's';
inline constexpr char MARK_UNSEEN = 'u';

bool is_separator(char byte);

// Where the character before or after `at` begins: a character is a UTF-8
// sequence, on a masked line as on another.
std::size_t character_before(std::string_view text, std::size_t at);
std::size_t character_after(std::string_view text, std::size_t at);

// Where the word before `at` begins and the word after it ends; words are
// what blanks separate. On a masked line a word is the whole line, so that
// no key tells where a password has its blanks.
std::size_t word_before(std::string_view text, std::size_t at, bool masked);
std::size_t word_after(std::string_view text, std::size_t at, bool masked);

// Where the word that Tab completes at `at` begins: a blank after a
// backslash is part of it.
std::size_t completed_word_start(std::string_view text, std::size_t at);

// What the screen shows of the line's bytes before `end`: a star a
// character of a masked line, and the bytes marked shown of another.
std::string shown_part(std::string_view text, std::string_view marks, std::size_t end, bool masked);

// The candidates in columns as wide as the widest fits `screen_columns`
// (0: unknown), each row ending in a line end; too many are counted.
std::string completion_listing(const Completion& completion, std::size_t screen_columns);

}  // namespace vardeko
