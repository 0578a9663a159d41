#include "console/commands/commands.h"

namespace vardeko {

Step run_delete(Console& console, OpenVault& vault) {
    const std::optional<std::string> key = read_word(console, "(Delete) Enter Login Key: ");
    if (!key) {
        return Step::Continue;
    }
    if (!vault.database.contains(*key)) {
        say(console, "Key <" + *key + "> does not exist");
        return Step::NoSuchKey;
    }
    const std::optional<std::string> answer = read_word(console, "Delete <" + *key + ">?: ");
    if (!answer || !is_yes(*answer)) {
        return Step::Continue;
    }
    note_change(vault.changes, vault.database, *key);
    vault.database.erase(*key);
    say(console, "Password has been deleted for: " + *key);
    return Step::Continue;
}

}  // namespace vardeko
