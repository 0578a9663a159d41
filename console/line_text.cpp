/*
 * Finds character and word boundaries in a line being edited, and builds the text that the screen
 * shows of it and of its completions. Everything comes from the arguments, with no state kept
 * between calls. Positions are byte offsets, while the listing is laid out by screen columns.
 */
#include "console/line_text.h"

#include <algorithm>

#include "console/screen_columns.h"

namespace vardeko {

bool is_separator(char byte) {
    return byte == ' ' || byte == '\t';
}

// Steps back one byte, then over continuation bytes to the lead: from offset 2, after a two-byte
// character, it gives 0.
std::size_t character_before(std::string_view text, std::size_t at) {
    if (at == 0) {
        return 0;
    }
    --at;
    while (at > 0 && is_continuation_byte(text[at])) {
        --at;
    }
    return at;
}

std::size_t character_after(std::string_view text, std::size_t at) {
    if (at >= text.size()) {
        return text.size();
    }
    return at + character_length(text, at);
}

// Blanks just before `at` are passed first, then the word itself: from offset 7, the end of "ab cd
// ", it goes to 5 and then 3.
std::size_t word_before(std::string_view text, std::size_t at, bool masked) {
    if (masked) {
        return 0;
    }
    while (at > 0 && is_separator(text[at - 1])) {
        --at;
    }
    while (at > 0 && !is_separator(text[at - 1])) {
        --at;
    }
    return at;
}

std::size_t word_after(std::string_view text, std::size_t at, bool masked) {
    if (masked) {
        return text.size();
    }
    while (at < text.size() && is_separator(text[at])) {
        ++at;
    }
    while (at < text.size() && !is_separator(text[at])) {
        ++at;
    }
    return at;
}

std::size_t completed_word_start(std::string_view text, std::size_t at) {
    while (at > 0 && !(is_separator(text[at - 1]) && !(at >= 2 && text[at - 2] == '\\'))) {
        --at;
    }
    return at;
}

// `marks` runs byte for byte beside `text` and must reach `end`, except on a masked line, where it
// is not read.
std::string shown_part(std::string_view text, std::string_view marks, std::size_t end, bool masked) {
    if (masked) {
        // A star a character: a wide or combining one too, so that the
        // stars tell no more than how many were typed.
        const auto leads = std::count_if(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end),
                                         [](char byte) { return !is_continuation_byte(byte); });
        return std::string(static_cast<std::size_t>(leads), '*');
    }
    std::string shown;
    for (std::size_t i = 0; i < end; ++i) {
        if (marks[i] == MARK_SHOWN) {
            shown += text[i];
        }
    }
    return shown;
}

std::string completion_listing(const Completion& completion, std::size_t screen_columns) {
    if (completion.count > completion.candidates.size()) {
        return std::to_string(completion.count) + " candidates begin with <" + completion.common +
               ">; type more of it\n";
    }
    std::size_t widest = 0;
    for (const std::string& candidate : completion.candidates) {
        widest = std::max(widest, columns_of(candidate));
    }
    const std::size_t column_width = widest + 2;
    // A widest candidate of 8 columns on a screen of 35 gives 35 / 10 = 3 a row. The floor of 1
    // covers an unknown width or a very narrow screen, and keeps the remainder below from dividing
    // by zero.
    const std::size_t per_row = std::max<std::size_t>(1, screen_columns / column_width);
    std::string listing;
    for (std::size_t i = 0; i < completion.candidates.size(); ++i) {
        const std::string& candidate = completion.candidates[i];
        const bool row_ends = (i + 1) % per_row == 0 || i + 1 == completion.candidates.size();
        listing += candidate;
        listing += row_ends ? std::string("\n") : std::string(column_width - columns_of(candidate), ' ');
    }
    return listing;
}

}  // namespace vardeko
