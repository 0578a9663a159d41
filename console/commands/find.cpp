/*
 * Lists the keys of the entries that match one typed search. run_find turns the typed word into a
 * Search, which selects a tag, expiry, one standard field or plain text; entry_found then tests
 * each entry of the table against it, passing text searches on to entry_holds. Matching keys are
 * gathered and written together, and when there are none a message fitted to the kind of search is
 * said instead.
 */
#include "console/commands/commands.h"

#include <algorithm>

#include "console/commands/fields.h"
#include "console/visible_text.h"
#include "vault/ascii_case.h"
#include "vault/entry_details.h"

namespace vardeko {

namespace {

// What find looks for besides a text: an entry tagged so, or one that
// has expired.
const std::string_view TAG_PREFIX = "tag:";
const std::string_view EXPIRED = "--expired";

struct Search {
    // A view into the word run_find read, shortened as prefixes are taken off; that word must
    // outlive the search.
    std::string_view text;
    // Looks in this field alone.
    const FieldRow* only = nullptr;
    bool tag = false;
    bool expired = false;
    std::int64_t now = 0;
};

// Whether the entry holds `text`: in its key, its fields that are not
// secret, or only in the field `only` names.
bool entry_holds(const Database::Entry& entry, std::string_view text, const FieldRow* only) {
    // The key is tried before the details are decoded, so an entry without readable details can
    // still be found by its key, though not when one field is named.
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
    // The entry's own fields are matched by value, not by name, and secret ones are passed over so
    // that a search doesn't reveal what they hold.
    return std::any_of(details->custom.begin(), details->custom.end(), [text](const CustomField& field) {
        return !field.secret && contains_ignoring_case(field.value, text);
    });
}

bool entry_found(const Database::Entry& entry, const Search& search) {
    if (!search.tag && !search.expired) {
        return entry_holds(entry, search.text, search.only);
    }
    if (entry.details.empty()) {
        return false;
    }
    const std::optional<EntryDetails> details = decode_details(entry.details);
    if (!details) {
        return false;
    }
    // run_find sets at most one of the two flags, so a search that isn't for a tag is for expiry
    // here.
    return search.tag ? has_tag(*details, search.text) : has_expired(*details, search.now);
}

}  // namespace

Step run_find(Console& console, OpenVault& vault) {
    const std::optional<std::string> typed = read_word(console, "(Find) Enter Text: ");
    if (!typed) {
        return Step::Continue;
    }
    Search search{.text = *typed};
    // Only the exact word counts; with anything after it, it is searched for as text.
    if (search.text == EXPIRED) {
        search.expired = true;
        search.now = seconds_now(console.system);
    } else if (search.text.starts_with(TAG_PREFIX)) {
        search.text.remove_prefix(TAG_PREFIX.size());
        search.tag = true;
    }
    for (const FieldRow& row : STANDARD_FIELDS) {
        // After "tag:" the rest is the tag as it stands, even if it begins like a field's prefix.
        if (!search.tag && !row.find_prefix.empty() && search.text.starts_with(row.find_prefix)) {
            search.text.remove_prefix(row.find_prefix.size());
            search.only = &row;
            break;
        }
    }
    // One pass over the table, the lines gathered as print writes them.
    std::string lines;
    for (const Database::Entry entry : vault.table.entries()) {
        if (entry_found(entry, search)) {
            if (data_is_shown(console)) {
                append_visible(lines, entry.key);
            } else {
                lines += entry.key;
            }
            lines += '\n';
        }
    }
    // Each match adds at least its line break, so empty means that nothing matched, even if a key
    // were empty.
    if (lines.empty()) {
        say(console, search.expired ? std::string("No entry has expired")
                     : search.tag   ? "No entry is tagged <" + std::string(search.text) + ">"
                     : search.only == nullptr
                         ? "No key contains <" + *typed + ">"
                         : "No entry's " + std::string(search.only->name) + " contains <" + std::string(search.text) +
                               ">");
        return Step::NoSuchKey;
    }
    data_out(console) << lines << std::flush;
    return Step::Continue;
}

}  // namespace vardeko
