/*
 * Copies a stored key's password to the clipboard, and reports NotDoneHere when the copy fails.
 */
#include "console/commands/commands.h"
#include "console/commands/shared.h"

namespace vardeko {

Step run_get(Console& console, OpenVault& vault) {
    Step ended = Step::Continue;
    const std::optional<std::string> key = ask_stored_key(console, vault, "(Get) Enter Key: ", ended);
    if (!key) {
        return ended;
    }
    // The dereference relies on ask_stored_key giving only stored keys.
    const std::string_view password = *vault.table.entries().find(*key);
    return copy_password(console, *key, password) ? Step::Continue : Step::NotDoneHere;
}

}  // namespace vardeko
