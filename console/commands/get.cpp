/*
 * Sends one value of a stored entry to the clipboard route: the key is asked for first, then an
 * optional second word picks a field, the password being the default.
 */
#include "console/commands/commands.h"
#include "console/commands/fields.h"
#include "console/commands/secret_delivery.h"
#include "console/commands/shared.h"

namespace vardeko {

Step run_get(Console& console, OpenVault& vault) {
    Step ended = Step::Continue;
    const std::optional<std::string> key = ask_stored_key(console, vault, "(Get) Enter Key: ", ended);
    if (!key) {
        return ended;
    }
    // The result of find is dereferenced unchecked, so ask_stored_key must return only keys the
    // table holds.
    const std::string_view password = *vault.table.entries().find(*key);
    // A user name is copied as often as a password: `get bank username`.
    const std::optional<std::string> field = word_typed_after(console);
    if (!field || same_field_name(*field, PASSWORD_FIELD)) {
        return deliver_secret(console, password, {.route = SecretRoute::Clipboard, .what = "Password <" + *key + ">"});
    }
    const EntryDetails details = details_of(vault, *key);
    const Secret* value = field_value(details, *field);
    // A name the entry lacks and a field left empty end alike, with NoSuchKey although the key
    // itself was found.
    if (value == nullptr || value->empty()) {
        say(console, "Key <" + *key + "> has no field " + *field);
        return Step::NoSuchKey;
    }
    return deliver_secret(console, *value,
                          {.route = SecretRoute::Clipboard, .what = "Field " + *field + " of <" + *key + ">"});
}

}  // namespace vardeko
