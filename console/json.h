#pragma once

// What --json writes: one JSON document (RFC 8259) for scripts, its
// strings valid UTF-8 whatever bytes a key or field holds.

#include <string>
#include <string_view>

namespace vardeko {

// `text` as a JSON string, quotes included: control characters (and the
// line and paragraph separators, which break JavaScript) as \u escapes,
// each byte that is not part of valid UTF-8 as U+FFFD.
void append_json_string(std::string& out, std::string_view text);

}  // namespace vardeko
