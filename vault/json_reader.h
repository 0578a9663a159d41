#pragma once

// JSON (RFC 8259) as other keepers export it, read strictly: what a file
// may hold is bounded before it costs memory or stack (its size, how deep
// it nests, how many values it has), every string is checked as UTF-8, and
// anything the grammar does not allow (a comma before a closing bracket, a
// comment, a lone surrogate, a name twice in one object, text after the
// document) is refused with its line and column. Strings are kept in a
// wiped buffer: they are passwords.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/secret.h"

namespace vardeko {

// Bitwarden writes an item of a login in some 900 bytes, indented: an
// export of a quarter of a million items.
inline constexpr std::size_t MAX_JSON_SIZE = 256 * 1024 * 1024;
// Exports nest a handful of levels; the reader recurses once a level.
inline constexpr std::size_t MAX_JSON_DEPTH = 64;
// Each value costs 28 bytes beside its text, and a file of "0," has one
// every two bytes: bounded apart from the size. An item has some 25.
inline constexpr std::size_t MAX_JSON_VALUES = 8 * 1000 * 1000;

// What a document may hold at most.
struct JsonBounds {
    std::size_t size = MAX_JSON_SIZE;
    std::size_t depth = MAX_JSON_DEPTH;
    std::size_t values = MAX_JSON_VALUES;
};

enum class JsonKind : unsigned char { Null, False, True, Number, String, Array, Object };

class JsonDocument {
public:
    using Index = std::uint32_t;
    static constexpr Index NONE = 0xffffffffU;

    // The document's value.
    Index root() const { return values_.empty() ? NONE : 0; }
    JsonKind kind(Index value) const { return values_[value].kind; }
    // A string's text, a number's as written; empty for the others.
    std::string_view text(Index value) const { return span(values_[value].text_at, values_[value].text_size); }
    // A container's first element or member, and the one after; NONE past
    // the last.
    Index first(Index value) const { return values_[value].first; }
    Index next(Index value) const { return values_[value].next; }
    // The name of a member of an object.
    std::string_view name(Index member) const { return span(values_[member].name_at, values_[member].name_size); }
    // The member of that name of an object; NONE when `object` is none or
    // no object, or has no such member.
    Index member(Index object, std::string_view name) const;

    // A value as the document keeps it: its text (and a member's name)
    // where they are in the document's one buffer.
    struct Value {
        JsonKind kind = JsonKind::Null;
        Index first = NONE;
        Index next = NONE;
        std::uint32_t name_at = 0;
        std::uint32_t name_size = 0;
        std::uint32_t text_at = 0;
        std::uint32_t text_size = 0;
    };

private:
    friend std::string read_json(std::string_view text, JsonDocument& document, const JsonBounds& bounds);
    std::string_view span(std::uint32_t at, std::uint32_t size) const { return {text_.data() + at, size}; }
    std::vector<Value> values_;
    Secret text_;
};

// Reads `text` (a UTF-8 byte order mark at its start is skipped) into
// `document`; the fault with its line and column ("line 3, column 7: ...")
// when it is no JSON document, else empty.
std::string read_json(std::string_view text, JsonDocument& document, const JsonBounds& bounds = {});

}  // namespace vardeko
