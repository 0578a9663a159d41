/*
 * Decides byte by byte what of a text may reach the terminal unchanged. safe_sequence_length
 * judges the sequence at one position, and both the yes-or-no check and the escaping walk the text
 * with it, so the two cannot disagree.
 */
#include "console/visible_text.h"

#include <cstdint>

namespace vardeko {

namespace {

// The length of the well-formed UTF-8 sequence at `at` that is safe to show
// as itself; 0 when the byte there must be escaped.
std::size_t safe_sequence_length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t first = byte(at);
    if (first >= 0x20 && first < 0x7f) {
        return 1;
    }
    std::size_t length = 0;
    std::uint32_t code = 0;
    // c0 and c1 could only begin overlong forms, and f5 upwards only codes past 10ffff, so they
    // fall through to the refusal, as do stray continuation bytes and control characters.
    if (first >= 0xc2 && first <= 0xdf) {
        length = 2;
        code = first & 0x1fU;
    } else if (first >= 0xe0 && first <= 0xef) {
        length = 3;
        code = first & 0x0fU;
    } else if (first >= 0xf0 && first <= 0xf4) {
        length = 4;
        code = first & 0x07U;
    } else {
        return 0;
    }
    // Checked before the loop reads on: a sequence cut off by the end of the text is refused.
    if (text.size() - at < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const std::uint8_t next = byte(at + i);
        if ((next & 0xc0U) != 0x80U) {
            return 0;
        }
        // Each continuation byte adds six bits: e2 80 ae gives 2, then 80, then 202e, an override
        // that is refused below.
        code = (code << 6U) | (next & 0x3fU);
    }
    // Two-byte forms need no test, as c2 80 already gives 80, the lowest code that needs two
    // bytes.
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool surrogate = code >= 0xd800 && code <= 0xdfff;
    const bool c1_control = code >= 0x80 && code <= 0x9f;
    // Embeddings, overrides and isolates reorder the text around them.
    const bool bidi_control = (code >= 0x202a && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069);
    if (overlong || surrogate || code > 0x10ffff || c1_control || bidi_control) {
        return 0;
    }
    return length;
}

}  // namespace

bool shows_as_itself(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = safe_sequence_length(text, at);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

std::string visible_text(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    append_visible(shown, text);
    return shown;
}

void append_visible(std::string& shown, std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = safe_sequence_length(text, at);
        if (length > 0) {
            shown.append(text, at, length);
            at += length;
            continue;
        }
        const auto byte = static_cast<std::uint8_t>(text[at]);
        shown += "\\x";
        shown += HEX[byte >> 4U];
        shown += HEX[byte & 0x0fU];
        // Only one byte is escaped before the next is judged afresh, so a good character after a
        // broken one survives: e2 followed by A becomes \xe2A.
        ++at;
    }
}

}  // namespace vardeko
