/*
 * Turns JSON text into a flat vector of values linked by index, with strings, names and numbers
 * copied into one shared text buffer. read_json checks the size, skips a byte order mark and
 * starts a recursive descent in which value() calls itself for each child. The steps share one
 * cursor, `at`, and one fault message; a failing step returns false and its callers pass that up,
 * so `at` still marks the spot when read_json works out the line and column. After a failure the
 * document is emptied, so the caller is not left with half a tree.
 */
#include "vault/json_reader.h"

#include <algorithm>
#include <utility>

namespace vardeko {

namespace {

using Index = JsonDocument::Index;

// Gives -1 for anything but a hex digit, so a caller must test the sign before it shifts the
// result in; 'b' gives 11.
int hex_value(char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// Does not check `code`: string() has refused lone surrogates by then, and a joined pair reaches
// 0x10ffff at most. U+00E9 takes the second branch: 0xc0 | 3 and 0x80 | 0x29 make the bytes c3 a9.
void append_utf8(Secret& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xc0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xe0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3f));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
}

// The length of the UTF-8 character at `at` of `in`; 0 when the bytes are
// none (overlong, a surrogate, past U+10FFFF, cut short).
std::size_t utf8_length(std::string_view in, std::size_t at) {
    // Unsigned, because a plain char may be negative from 0x80 up and would miss the ranges below.
    const auto first = static_cast<unsigned char>(in[at]);
    // 0xc0 and 0xc1 are left out because they could only begin overlong two-byte forms, and 0xf5
    // up because they lead past U+10FFFF. That is why the overlong test further down needs no case
    // for length 2.
    const std::size_t length = first < 0x80 ? 1 : first >= 0xc2 && first <= 0xdf ? 2 : first >= 0xe0 && first <= 0xef ? 3
                               : first >= 0xf0 && first <= 0xf4                   ? 4
                                                                                  : 0;
    if (length == 0 || in.size() - at < length) {
        return 0;
    }
    // Keeps the payload bits of the first byte: 0x1f for length 2, 0x0f for 3, 0x07 for 4. For one
    // byte the mask also drops a bit of the character, which does not matter: `code` only feeds
    // the range checks, and the caller copies the bytes themselves.
    std::uint32_t code = first & (0xffU >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(in[at + i]);
        if ((next & 0xc0U) != 0x80U) {
            return 0;
        }
        code = code << 6U | (next & 0x3fU);
    }
    // The bytes e0 80 80, for one, decode to 0, which has a shorter form, and are refused.
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    return overlong || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff ? 0 : length;
}

// The state of one reading. `values` and `text` belong to the document and grow while reading, so
// the methods hold on to indexes and offsets, not to pointers or references into them.
struct Reader {
    std::string_view in;
    std::vector<JsonDocument::Value>& values;
    Secret& text;
    const JsonBounds& bounds;
    std::size_t at = 0;
    // Empty until something fails; string() relies on that to see whether code_unit() has already
    // given a reason.
    std::string fault;

    // Returns false so that a check can end with `return fail(...)`. It leaves `at` alone: a
    // caller that wants the fault reported elsewhere moves the cursor first.
    bool fail(std::string why) {
        fault = std::move(why);
        return false;
    }

    void skip_blanks() {
        while (at < in.size() && (in[at] == ' ' || in[at] == '\t' || in[at] == '\n' || in[at] == '\r')) {
            ++at;
        }
    }

    bool add(JsonKind kind, Index& made) {
        // Tested before the push, so a file of countless tiny values stops at the bound instead of
        // using up memory.
        if (values.size() >= bounds.values) {
            return fail("more than " + std::to_string(bounds.values) + " values, more than any export holds");
        }
        made = static_cast<Index>(values.size());
        values.push_back({kind, JsonDocument::NONE, JsonDocument::NONE, 0, 0, 0, 0});
        return true;
    }

    // Four hex digits after "\u".
    bool code_unit(std::uint32_t& unit) {
        // `at` is at most in.size() here, so the subtraction cannot wrap.
        if (in.size() - at < 4) {
            return fail("a \\u escape with fewer than four hex digits");
        }
        unit = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const int digit = hex_value(in[at + i]);
            if (digit < 0) {
                return fail("a \\u escape with fewer than four hex digits");
            }
            unit = unit << 4U | static_cast<std::uint32_t>(digit);
        }
        // Moves only after four good digits; on a fault the cursor still stands at the first of
        // them.
        at += 4;
        return true;
    }

    // A string from its opening quote, decoded to the end of `text`.
    bool string(std::uint32_t& text_at, std::uint32_t& text_size) {
        // Steps over the opening quote, which the caller has already seen.
        ++at;
        // An offset, since `text` may move as it grows. It fits 32 bits under the default bounds:
        // decoded text is no longer than its source, and that is 256 MiB at most.
        text_at = static_cast<std::uint32_t>(text.size());
        for (;;) {
            if (at >= in.size()) {
                return fail("a string that is never closed");
            }
            const char c = in[at];
            if (c == '"') {
                ++at;
                break;
            }
            // Without the cast the bytes of a multi-byte character could count as negative and be
            // taken for control characters.
            if (static_cast<unsigned char>(c) < 0x20) {
                return fail("a control character inside a string (a line break must be written \\n)");
            }
            if (c != '\\') {
                // Copies a whole character at a time, so a quote or backslash is looked for only
                // at the start of a character.
                const std::size_t length = utf8_length(in, at);
                if (length == 0) {
                    return fail("a string that is not UTF-8 text");
                }
                text.append(in.data() + at, length);
                at += length;
                continue;
            }
            if (++at >= in.size()) {
                return fail("a string that is never closed");
            }
            const char escaped = in[at++];
            // SIMPLE and MEANS run in parallel: the place of the letter in the first picks the
            // character in the second. 'n' is at 5, where MEANS has the line feed. A new escape
            // needs an entry at the same place in both.
            static constexpr std::string_view SIMPLE = "\"\\/bfnrt";
            static constexpr std::string_view MEANS = "\"\\/\b\f\n\r\t";
            if (const std::size_t which = SIMPLE.find(escaped); which != std::string_view::npos) {
                text += MEANS[which];
                continue;
            }
            if (escaped != 'u') {
                // Steps back so that the column reported is that of the unknown letter.
                --at;
                return fail(std::string("an escape \\") + escaped + " that JSON has not");
            }
            std::uint32_t unit = 0;
            if (!code_unit(unit)) {
                return false;
            }
            // A second half may only follow a first half, so on its own it is refused. The cursor
            // is past the four digits, hence `at - 4` to quote them.
            if (unit >= 0xdc00 && unit <= 0xdfff) {
                return fail("half a surrogate pair (\\u" + std::string(in.substr(at - 4, 4)) + ")");
            }
            if (unit >= 0xd800 && unit <= 0xdbff) {
                std::uint32_t low = 0;
                if (in.substr(at, 2) != "\\u" || (at += 2, !code_unit(low)) || low < 0xdc00 || low > 0xdfff) {
                    // When code_unit() has failed, its more exact message is kept.
                    return fault.empty() ? fail("half a surrogate pair (a \\u escape of its first half alone)") : false;
                }
                unit = 0x10000 + ((unit - 0xd800) << 10U) + (low - 0xdc00);
            }
            append_utf8(text, unit);
        }
        text_size = static_cast<std::uint32_t>(text.size() - text_at);
        return true;
    }

    // Skips a run of digits; false when there is none, also at the end of the input.
    bool digits() {
        const std::size_t start = at;
        while (at < in.size() && in[at] >= '0' && in[at] <= '9') {
            ++at;
        }
        return at > start;
    }

    // Checks the grammar only and keeps the digits as written, so no precision is lost to a
    // conversion.
    bool number(Index& made) {
        const std::size_t start = at;
        if (in[at] == '-') {
            ++at;
        }
        // A leading zero stands alone. Of "01" only the 0 is taken, and the 1 left over is refused
        // by whoever reads on after the value.
        if (at < in.size() && in[at] == '0') {
            ++at;
        } else if (!digits()) {
            return fail("a number without digits");
        }
        // The comma steps over the point before digits() looks for what must follow it.
        if (at < in.size() && in[at] == '.' && (++at, !digits())) {
            return fail("a number without digits after its point");
        }
        if (at < in.size() && (in[at] == 'e' || in[at] == 'E')) {
            ++at;
            if (at < in.size() && (in[at] == '+' || in[at] == '-')) {
                ++at;
            }
            if (!digits()) {
                return fail("a number without digits in its exponent");
            }
        }
        if (!add(JsonKind::Number, made)) {
            // Back to the start, so that the fault points at the number that was one too many, not
            // behind it.
            at = start;
            return false;
        }
        values[made].text_at = static_cast<std::uint32_t>(text.size());
        values[made].text_size = static_cast<std::uint32_t>(at - start);
        text.append(in.data() + start, at - start);
        return true;
    }

    // Compares the exact letters and does not look beyond them: in "truex" the x is left for the
    // caller to refuse.
    bool word(std::string_view expected, JsonKind kind, Index& made) {
        if (in.substr(at, expected.size()) != expected) {
            return fail("text that is no JSON value");
        }
        at += expected.size();
        return add(kind, made);
    }

    // Links `child` in as the last of `parent`'s.
    void append_child(Index parent, Index& last, Index child) {
        (last == JsonDocument::NONE ? values[parent].first : values[last].next) = child;
        // Remembering the last child spares a walk along the chain for each new one, which would
        // make long arrays quadratic.
        last = child;
    }

    bool names_differ(Index object, std::size_t opened_at) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> names;
        for (Index member = values[object].first; member != JsonDocument::NONE; member = values[member].next) {
            names.emplace_back(values[member].name_at, values[member].name_size);
        }
        const auto name = [this](const std::pair<std::uint32_t, std::uint32_t>& span) {
            return std::string_view(text.data() + span.first, span.second);
        };
        std::sort(names.begin(), names.end(), [&name](const auto& left, const auto& right) { return name(left) < name(right); });
        const auto twice = std::adjacent_find(names.begin(), names.end(),
                                              [&name](const auto& left, const auto& right) { return name(left) == name(right); });
        if (twice != names.end()) {
            // The object has been read to its end by now; the fault should point at its opening
            // brace.
            at = opened_at;
            // The name is text of the file's, not a secret: a value never
            // stands where a name does.
            return fail("an object that has the name \"" + std::string(name(*twice)).substr(0, 64) + "\" twice");
        }
        return true;
    }

    // Reads the one value at the cursor, chosen by its first byte, and leaves the cursor just
    // behind it. `made` receives its index.
    bool value(Index& made, std::size_t depth) {
        skip_blanks();
        if (at >= in.size()) {
            return fail("the document ends where a value should be");
        }
        const char c = in[at];
        if (c == '"') {
            if (!add(JsonKind::String, made)) {
                return false;
            }
            std::uint32_t text_at = 0;
            std::uint32_t text_size = 0;
            if (!string(text_at, text_size)) {
                return false;
            }
            values[made].text_at = text_at;
            values[made].text_size = text_size;
            return true;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            return number(made);
        }
        if (c == 't') {
            return word("true", JsonKind::True, made);
        }
        if (c == 'f') {
            return word("false", JsonKind::False, made);
        }
        if (c == 'n') {
            return word("null", JsonKind::Null, made);
        }
        if (c != '[' && c != '{') {
            return fail("text that is no JSON value");
        }
        // Checked before recursing, so the bound also limits the stack. The root has depth 0: with
        // a bound of 64, 64 nested arrays pass and the 65th is refused.
        if (depth >= bounds.depth) {
            return fail("arrays and objects nested more than " + std::to_string(bounds.depth) +
                        " deep, deeper than any export");
        }
        const bool object = c == '{';
        const char close = object ? '}' : ']';
        const std::size_t opened_at = at;
        // The container is added before its children, which gives the outermost value index 0, as
        // JsonDocument::root() expects.
        if (!add(object ? JsonKind::Object : JsonKind::Array, made)) {
            return false;
        }
        ++at;
        skip_blanks();
        // Empty containers end here, so inside the loop a closing bracket where an item should
        // begin can only follow a comma.
        if (at < in.size() && in[at] == close) {
            ++at;
            return true;
        }
        Index last = JsonDocument::NONE;
        for (;;) {
            std::uint32_t name_at = 0;
            std::uint32_t name_size = 0;
            if (object) {
                skip_blanks();
                if (at >= in.size() || in[at] != '"') {
                    return fail(at < in.size() && in[at] == '}' ? "a comma before the object's closing brace"
                                                                : "a member of an object without its name in quotes");
                }
                if (!string(name_at, name_size)) {
                    return false;
                }
                skip_blanks();
                if (at >= in.size() || in[at] != ':') {
                    return fail("a member's name without ':' after it");
                }
                ++at;
            } else {
                skip_blanks();
                if (at < in.size() && in[at] == ']') {
                    return fail("a comma before the array's closing bracket");
                }
            }
            Index child = JsonDocument::NONE;
            if (!value(child, depth + 1)) {
                return false;
            }
            // The child's slot exists only once value() has returned, so the name read before it
            // is filled in afterwards. Array elements get an empty name.
            values[child].name_at = name_at;
            values[child].name_size = name_size;
            append_child(made, last, child);
            skip_blanks();
            if (at < in.size() && in[at] == ',') {
                ++at;
                continue;
            }
            if (at < in.size() && in[at] == close) {
                ++at;
                break;
            }
            return fail(object ? "a member not followed by ',' or '}'" : "an element not followed by ',' or ']'");
        }
        // Names are compared once, after the closing brace, when the chain of members is complete.
        return !object || names_differ(made, opened_at);
    }
};

}  // namespace

// Walks the members in file order, at a cost that grows with their number. Accepting NONE lets
// lookups be nested without testing each step.
JsonDocument::Index JsonDocument::member(Index object, std::string_view name) const {
    if (object == NONE || values_[object].kind != JsonKind::Object) {
        return NONE;
    }
    for (Index each = values_[object].first; each != NONE; each = values_[each].next) {
        if (this->name(each) == name) {
            return each;
        }
    }
    return NONE;
}

std::string read_json(std::string_view text, JsonDocument& document, const JsonBounds& bounds) {
    // Emptied first, so that a file refused for its size does not leave an earlier document
    // behind.
    document = JsonDocument();
    if (text.size() > bounds.size) {
        const std::size_t MIB = 1024 * 1024;
        return "the file is larger than " +
               (bounds.size >= MIB ? std::to_string(bounds.size / MIB) + " MiB" : std::to_string(bounds.size) + " bytes") +
               ", more than an export of any vault";
    }
    // Only the view is moved, so columns on the first line are counted from behind the mark.
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    // Strings take no more than their bytes in the file, numbers the same.
    document.text_.reserve(text.size());
    Reader reader{text, document.values_, document.text_, bounds, 0, {}};
    Index root = JsonDocument::NONE;
    bool read = reader.value(root, 0);
    if (read) {
        // Blanks may follow the document; anything else there is a fault.
        reader.skip_blanks();
        if (reader.at < text.size()) {
            read = reader.fail("text after the end of the document");
        }
    }
    if (read) {
        return {};
    }
    const std::string_view before = text.substr(0, std::min(reader.at, text.size()));
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t line_start = before.rfind('\n');
    const std::size_t column = before.size() - (line_start == std::string_view::npos ? 0 : line_start + 1) + 1;
    document = JsonDocument();
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + reader.fault;
}

}  // namespace vardeko
