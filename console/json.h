#pragma once

// What --json writes: one JSON document (RFC 8259) for scripts, its
// strings valid UTF-8 whatever bytes a key or field holds.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/secret.h"

namespace vardeko {

// `text` as a JSON string, quotes included: control characters (and the
// line and paragraph separators, which break JavaScript) as \u escapes,
// each byte that is not part of valid UTF-8 as U+FFFD. Into a Secret where
// the document holds one.
template <typename Text>
void append_json_string(Text& out, std::string_view text);

// A time as RFC 3339 gives it in UTC ("2027-01-02T12:00:00Z"), or null for
// one not known (0) or outside the years 1970 to 9999, which no clock gave.
template <typename Text>
void append_json_time(Text& out, std::int64_t seconds);

// A JSON array of strings.
template <typename Text>
void append_json_strings(Text& out, std::span<const std::string> texts);

}  // namespace vardeko
