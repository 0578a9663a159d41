/*
 * Appends JSON strings, times and string arrays to the end of a caller's buffer, either a
 * std::string or a Secret. Text is consumed from the front, one ASCII byte or one whole UTF-8
 * sequence at a time, so bad bytes are replaced singly and reading resumes right after them. The
 * array writer builds on the string writer, and the functions share no state.
 */
#include "console/json.h"

#include <chrono>
#include <cstdio>

#include "console/commands/fields.h"

namespace vardeko {

namespace {

// The length of the valid UTF-8 sequence at the start of `text`, 0 when
// there is none (an overlong form, a surrogate, past U+10FFFF, cut short).
std::size_t utf8_sequence(std::string_view text) {
    // Reads byte 0 without a check, so `text` must not be empty; the loop in append_json_string
    // ensures that.
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 are left out because they could only begin overlong forms.
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        // Only the second byte's range depends on the first: E0 and F0 raise the lower bound
        // against overlong forms, ED lowers the upper one against surrogates, F4 against values
        // past U+10FFFF. So ED A0 80 fails, as A0 is above 9F.
        low = first == 0xE0 ? 0xA0 : 0x80;
        high = first == 0xED ? 0x9F : 0xBF;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        low = first == 0xF0 ? 0x90 : 0x80;
        high = first == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The length test must come first: it keeps byte(1) from reading past the end.
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

}  // namespace

template <typename Text>
void append_json_string(Text& out, std::string_view text) {
    out += '"';
    while (!text.empty()) {
        const unsigned char c = static_cast<unsigned char>(text[0]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (const std::size_t length = utf8_sequence(text); length == 0) {
            // Only one byte is then consumed, so a broken three-byte sequence whose bytes all fail
            // gives three replacements.
            out += "\\ufffd";
        } else {
            const std::string_view sequence = text.substr(0, length);
            if (sequence == "\xE2\x80\xA8" || sequence == "\xE2\x80\xA9") {
                out += sequence == "\xE2\x80\xA8" ? "\\u2028" : "\\u2029";
            } else {
                out += sequence;
            }
            text.remove_prefix(length);
            // The whole sequence is already removed; falling through would drop one byte of the
            // next character.
            continue;
        }
        text.remove_prefix(1);
    }
    out += '"';
}

// Splits the seconds into a day and the time within it. For example, 90061 is one day and 3661
// seconds, written "1970-01-02T01:01:01Z" with its quotes.
template <typename Text>
void append_json_time(Text& out, std::int64_t seconds) {
    // Checked before any conversion, which keeps the year within the four digits of the format and
    // the text within the buffer.
    if (seconds <= 0 || seconds > LAST_SHOWN_TIME) {
        out += "null";
        return;
    }
    const std::chrono::sys_seconds time{std::chrono::seconds(seconds)};
    const std::chrono::sys_days day = std::chrono::floor<std::chrono::days>(time);
    const std::chrono::year_month_day date{day};
    const std::chrono::hh_mm_ss clock{time - day};
    char written[32];
    std::snprintf(written, sizeof written, "\"%04d-%02u-%02uT%02d:%02d:%02dZ\"", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    out += written;
}

// No comma precedes the first element, so an empty span gives [].
template <typename Text>
void append_json_strings(Text& out, std::span<const std::string> texts) {
    out += '[';
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        append_json_string(out, texts[i]);
    }
    out += ']';
}

// The template bodies are visible only in this source file, so callers elsewhere link against
// these instantiations. Another buffer type needs its own lines here.
template void append_json_string(std::string&, std::string_view);
template void append_json_string(Secret&, std::string_view);
template void append_json_time(std::string&, std::int64_t);
template void append_json_time(Secret&, std::int64_t);
template void append_json_strings(std::string&, std::span<const std::string>);
template void append_json_strings(Secret&, std::span<const std::string>);

}  // namespace vardeko
