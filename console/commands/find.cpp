/*
 * Lists the keys that contain a given text, ignoring the case of ASCII letters.
 */
#include "console/commands/commands.h"

#include <algorithm>

#include "console/visible_text.h"

namespace vardeko {

namespace {

// Only A to Z change; other bytes, such as those of accented letters, must match exactly.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Finds "AI" in "Mail". An empty part is found in any text that is not empty.
bool contains_ignoring_case(std::string_view text, std::string_view part) {
    return std::search(text.begin(), text.end(), part.begin(), part.end(),
                       [](char left, char right) { return lower(left) == lower(right); }) != text.end();
}

}  // namespace

Step run_find(Console& console, OpenVault& vault) {
    const std::optional<std::string> text = read_word(console, "(Find) Enter Text: ");
    if (!text) {
        return Step::Continue;
    }
    // One pass over the table, the lines gathered as print writes them.
    std::string lines;
    for (const Database::Entry entry : vault.table.entries()) {
        if (contains_ignoring_case(entry.key, *text)) {
            // A screen gets the key in visible form, a pipe or file its exact bytes.
            if (data_is_shown(console)) {
                append_visible(lines, entry.key);
            } else {
                lines += entry.key;
            }
            lines += '\n';
        }
    }
    // Each match adds at least a line end, so empty means no match.
    if (lines.empty()) {
        say(console, "No key contains <" + *text + ">");
        return Step::NoSuchKey;
    }
    data_out(console) << lines << std::flush;
    return Step::Continue;
}

}  // namespace vardeko
