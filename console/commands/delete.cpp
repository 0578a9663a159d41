/*
 * Deletes one entry from the open vault's table: a stored key is asked for, then a yes, and only
 * then does the table change.
 */
#include "console/commands/commands.h"
#include "console/commands/fields.h"
#include "console/commands/shared.h"

namespace vardeko {

Step run_delete(Console& console, OpenVault& vault) {
    Step ended = Step::Continue;
    const std::optional<std::string> key = ask_stored_key(console, vault, "(Delete) Enter Login Key: ", ended);
    if (!key) {
        return ended;
    }
    const std::optional<std::string> answer = read_answer(console, "Delete <" + *key + ">?: ");
    // No answer at all counts as a no, so input that ends early deletes nothing.
    if (!answer || !is_yes(*answer)) {
        say(console, "Nothing was deleted");
        return Step::Continue;
    }
    vault.table.erase(*key, deletion_time(console, vault));
    say(console, "Password has been deleted for: " + *key);
    return Step::Continue;
}

}  // namespace vardeko
