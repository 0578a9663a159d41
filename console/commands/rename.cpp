/*
 * Moves an entry to another key: asks for a stored key and a new one, and calls the table's rename
 * only after every check, so each early return comes before it.
 */
#include "console/commands/commands.h"
#include "console/commands/fields.h"
#include "console/commands/shared.h"

namespace vardeko {

Step run_rename(Console& console, OpenVault& vault) {
    Step ended = Step::Continue;
    const std::optional<std::string> key = ask_stored_key(console, vault, "(Rename) Enter Login Key: ", ended);
    if (!key) {
        return ended;
    }
    const std::optional<std::string> renamed = read_key_word(console, "(Rename) Enter New Login Key: ");
    if (!renamed) {
        return Step::Continue;
    }
    // Tested before may_file_under, which would otherwise be asked about the key this very entry
    // is stored under.
    if (*renamed == *key) {
        say(console, "Key <" + *key + "> already has that name; nothing was renamed");
        return Step::Refused;
    }
    if (!may_file_under(console, vault, *renamed)) {
        return Step::Continue;
    }
    vault.table.rename(*key, *renamed, deletion_time(console, vault));
    say(console, "Key <" + *key + "> has been renamed to: " + *renamed);
    return Step::Continue;
}

}  // namespace vardeko
