/*
 * Writes one stored password to the data output, which may be apart from the console's messages.
 * ask_stored_key supplies the key, and a screen needs a yes first.
 */
#include "console/commands/commands.h"
#include "console/commands/shared.h"
#include "console/visible_text.h"

namespace vardeko {

Step run_show(Console& console, OpenVault& vault) {
    Step ended = Step::Continue;
    const std::optional<std::string> key = ask_stored_key(console, vault, "(Show) Enter Key: ", ended);
    if (!key) {
        return ended;
    }
    // The result of find is used unchecked because ask_stored_key returns only keys the table
    // holds.
    const std::string_view password = *vault.table.entries().find(*key);
    // On a screen it can be read over a shoulder or stay in the scrollback.
    if (console.data_on_screen) {
        const std::optional<std::string> answer =
            read_answer(console, "Show the password of <" + *key + "> on the screen?: ");
        if (!answer || !is_yes(*answer)) {
            say(console, "The password was not shown");
            return Step::Continue;
        }
    }
    // Escaping is for display only: otherwise the exact characters go out, so a program reading
    // them gets the password as stored.
    data_out(console) << (data_is_shown(console) ? visible_text(password) : std::string(password)) << '\n'
                      << std::flush;
    return Step::Continue;
}

}  // namespace vardeko
