#include "console/commands/commands.h"

#include <algorithm>

#include "console/json.h"
#include "console/visible_text.h"
#include "vault/ascii_case.h"
#include "vault/entry_details.h"

namespace vardeko {

namespace {

// Whether the entry holds `text`: in its key, its fields that are not
// secret, or only in the field `only` names.
bool entry_holds(const Database::Entry& entry, std::string_view text, const FieldRow* only) {
    if (only == nullptr && contains_ignoring_case(entry.key, text)) {
        return true;
    }
    if (entry.details.empty()) {
        return false;
    }
    const std::optional<EntryDetails> details = decode_details(entry.details);
    if (!details) {
        return false;
    }
    if (only != nullptr) {
        return contains_ignoring_case(*details.*only->value, text);
    }
    for (const FieldRow& row : STANDARD_FIELDS) {
        if (!row.secret && contains_ignoring_case(*details.*row.value, text)) {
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
    const FieldRow* only = nullptr;
    for (const FieldRow& row : STANDARD_FIELDS) {
        if (!row.find_prefix.empty() && text.starts_with(row.find_prefix)) {
            text.remove_prefix(row.find_prefix.size());
            only = &row;
            break;
        }
    }
    // One pass over the table, the lines gathered as print writes them.
    const bool json = option_given(console, "--json");
    std::string lines = json ? "{\"keys\":[" : "";
    bool found = false;
    for (const Database::Entry entry : vault.table.entries()) {
        if (!entry_holds(entry, text, only)) {
            continue;
        }
        if (json) {
            lines += found ? "," : "";
            append_json_string(lines, entry.key);
        } else if (data_is_shown(console)) {
            append_visible(lines, entry.key);
            lines += '\n';
        } else {
            lines += entry.key;
            lines += '\n';
        }
        found = true;
    }
    // A script reads a document whatever was found; the status says whether
    // anything was.
    if (json) {
        data_out(console) << lines << "]}\n" << std::flush;
    }
    if (!found) {
        say(console, only == nullptr ? "No key contains <" + *typed + ">"
                                     : "No entry's " + std::string(only->name) + " contains <" + std::string(text) +
                                           ">");
        return Step::NoSuchKey;
    }
    if (!json) {
        data_out(console) << lines << std::flush;
    }
    return Step::Continue;
}

}  // namespace vardeko
