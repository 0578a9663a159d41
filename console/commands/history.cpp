// An entry's earlier versions: when each was replaced and which fields
// that changed, never a password, unless one is asked for by its number.

#include "console/commands/commands.h"

#include "console/commands/fields.h"
#include "console/commands/secret_delivery.h"
#include "console/commands/shared.h"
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
    if (!wanted) {
        if (count == 0) {
            say(console, "Key <" + *key + "> holds no earlier versions");
            return Step::Continue;
        }
        // The latest first, numbered as `history KEY N` takes them.
        const bool shown = data_is_shown(console);
        std::string lines;
        std::string_view newer_password = vault.table.entries().find_entry(*key)->password;
        const EntryFields* newer = &details;
        for (std::size_t i = 0; i < count; ++i) {
            const EarlierVersion& version = details.history[count - 1 - i];
            lines += std::to_string(i + 1) + ": replaced " + shown_time(console.system, version.replaced_at);
            const std::vector<std::string> changed =
                changes_between(version.password, version.fields, newer_password, *newer);
            for (std::size_t n = 0; n < changed.size(); ++n) {
                lines += n == 0 ? ", changed: " : ", ";
                if (shown) {
                    append_visible(lines, changed[n]);
                } else {
                    lines += changed[n];
                }
            }
            lines += '\n';
            newer_password = version.password;
            newer = &version.fields;
        }
        data_out(console) << lines << std::flush;
        return Step::Continue;
    }
    const std::optional<std::size_t> number = earlier_version_number(console, *key, details, *wanted);
    if (!number) {
        return Step::NoSuchKey;
    }
    const Secret& password = details.history[count - *number].password;
    const std::string what = "Earlier password " + std::to_string(*number) + " of <" + *key + ">";
    return deliver_secret(console, password,
                          {.route = SecretRoute::ClipboardInDialogue,
                           .what = what,
                           .question = "Show it on the screen?: ",
                           .not_shown = "The password was not shown"});
}

}  // namespace vardeko
