#include "console/commands/commands.h"

#include <algorithm>

#include "console/visible_text.h"
#include "vault/ascii_case.h"
#include "vault/entry_details.h"

namespace vardeko {

namespace {

// The fields `find name:TEXT` looks in alone.
const std::pair<std::string_view, std::string_view> ONE_FIELD[] = {
    {"url:", "url"}, {"user:", "username"}, {"notes:", "notes"}, {"group:", "group"}};

// Whether the entry holds `text`: in its key, its fields that are not
// secret, or only in the field `only` names.
bool entry_holds(const Database::Entry& entry, std::string_view text, std::string_view only) {
    if (only.empty() && contains_ignoring_case(entry.key, text)) {
        return true;
    }
    if (entry.details.empty()) {
        return false;
    }
    const std::optional<EntryDetails> details = decode_details(entry.details);
    if (!details) {
        return false;
    }
    if (!only.empty()) {
        return contains_ignoring_case(*field_value(*details, only), text);
    }
    for (const std::string_view name : {"username", "url", "notes", "group"}) {
        if (contains_ignoring_case(*field_value(*details, name), text)) {
            return true;
        }
    }
    return std::any_of(details->custom.begin(), details->custom.end(), [text](const CustomField& field) {
        return !field.secret && contains_ignoring_case(field.value, text);
    });
}

}  // namespace

Step run_find(Console& console, OpenVault& vault) {
    const std::optional<std::string> typed = read_word(console, "(Find) Enter Text: ");
    if (!typed) {
        return Step::Continue;
    }
    std::string_view text = *typed;
    std::string_view only;
    for (const auto& [prefix, field] : ONE_FIELD) {
        if (text.starts_with(prefix)) {
            text.remove_prefix(prefix.size());
            only = field;
        }
    }
    // One pass over the table, the lines gathered as print writes them.
    std::string lines;
    for (const Database::Entry entry : vault.table.entries()) {
        if (entry_holds(entry, text, only)) {
            if (data_is_shown(console)) {
                append_visible(lines, entry.key);
            } else {
                lines += entry.key;
            }
            lines += '\n';
        }
    }
    if (lines.empty()) {
        say(console, only.empty() ? "No key contains <" + *typed + ">"
                                  : "No entry's " + std::string(only) + " contains <" + std::string(text) + ">");
        return Step::NoSuchKey;
    }
    data_out(console) << lines << std::flush;
    return Step::Continue;
}

}  // namespace vardeko
