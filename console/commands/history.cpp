// An entry's earlier versions: when each was replaced and which fields
// that changed, never a password, unless one is asked for by its number.

#include "console/commands/commands.h"
#include "console/commands/entry_json.h"

#include "console/commands/fields.h"
#include "console/commands/secret_delivery.h"
#include "console/commands/shared.h"
#include "console/json.h"
#include "console/visible_text.h"

namespace vardeko {

namespace {

// What changed when `older` was replaced by `newer` (the entry as it
// stands, for the latest). A version from a vault that kept passwords
// alone holds no fields, and neither does one of an entry that had none:
// where its password was replaced, that is all that can be told, since
// each change of the entry replaces its password or its fields, not both.
std::vector<std::string> changes_between(std::string_view older_password, const EntryFields& older,
                                         std::string_view newer_password, const EntryFields& newer) {
    if (older == EntryFields() && older_password != newer_password) {
        return {std::string(PASSWORD_FIELD)};
    }
    return changed_fields(older_password, older, newer_password, newer);
}

// What changed in each earlier version, the latest first, as history
// numbers them.
std::vector<std::vector<std::string>> changes_of(const EntryDetails& details, std::string_view password) {
    std::vector<std::vector<std::string>> changes;
    std::string_view newer_password = password;
    const EntryFields* newer = &details;
    for (std::size_t i = details.history.size(); i-- > 0;) {
        const EarlierVersion& version = details.history[i];
        changes.push_back(changes_between(version.password, version.fields, newer_password, *newer));
        newer_password = version.password;
        newer = &version.fields;
    }
    return changes;
}

// history KEY --json: when each was replaced and which fields changed, the
// latest first, numbered as history KEY N takes them; never a password.
std::string history_json(std::string_view key, const EntryDetails& details, std::string_view password) {
    std::string out = "{\"key\":";
    append_json_string(out, key);
    out += ",\"history\":[";
    const std::vector<std::vector<std::string>> changes = changes_of(details, password);
    const std::size_t count = details.history.size();
    for (std::size_t i = 0; i < count; ++i) {
        out += i == 0 ? "{\"number\":" : ",{\"number\":";
        out += std::to_string(i + 1) + ",\"replaced\":";
        append_json_time(out, details.history[count - 1 - i].replaced_at);
        out += ",\"changed\":";
        append_json_strings(out, changes[i]);
        out += '}';
    }
    return out + "]}\n";
}

}  // namespace

Step run_history(Console& console, OpenVault& vault) {
    Step ended = Step::Continue;
    const std::optional<std::string> key = ask_stored_key(console, vault, "(History) Enter Key: ", ended);
    if (!key) {
        return ended;
    }
    const EntryDetails details = details_of(vault, *key);
    const std::size_t count = details.history.size();
    const std::optional<std::string> wanted = word_typed_after(console);
    const bool json = option_given(console, "--json");
    const std::string_view password = vault.table.entries().find_entry(*key)->password;
    if (!wanted && json) {
        data_out(console) << history_json(*key, details, password) << std::flush;
        return Step::Continue;
    }
    if (!wanted) {
        if (count == 0) {
            say(console, "Key <" + *key + "> holds no earlier versions");
            return Step::Continue;
        }
        // The latest first, numbered as `history KEY N` takes them.
        const bool shown = data_is_shown(console);
        std::string lines;
        const std::vector<std::vector<std::string>> changes = changes_of(details, password);
        for (std::size_t i = 0; i < count; ++i) {
            const EarlierVersion& version = details.history[count - 1 - i];
            lines += std::to_string(i + 1) + ": replaced " + shown_time(console.system, version.replaced_at);
            const std::vector<std::string>& changed = changes[i];
            for (std::size_t n = 0; n < changed.size(); ++n) {
                lines += n == 0 ? ", changed: " : ", ";
                if (shown) {
                    append_visible(lines, changed[n]);
                } else {
                    lines += changed[n];
                }
            }
            lines += '\n';
        }
        data_out(console) << lines << std::flush;
        return Step::Continue;
    }
    const std::optional<std::size_t> number = earlier_version_number(console, *key, details, *wanted);
    if (!number) {
        return Step::NoSuchKey;
    }
    const EarlierVersion& earlier = details.history[count - *number];
    const std::string what = "Earlier password " + std::to_string(*number) + " of <" + *key + ">";
    // The version whole, its password in it as history KEY N gives it.
    const Secret document = json ? version_json(*key, *number, earlier, true) : Secret();
    return deliver_secret(console, json ? std::string_view(document) : std::string_view(earlier.password),
                          {.route = SecretRoute::ClipboardInDialogue,
                           .what = what,
                           .question = "Show it on the screen?: ",
                           .not_shown = "The password was not shown",
                           .on_screen = json ? json_on_screen : nullptr});
}

}  // namespace vardeko
