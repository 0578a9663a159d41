// Makes a new vault where there is none, from the shell, so that a move
// from another keeper can be scripted from nothing: the master password,
// then an empty vault saved at once, sealed with --sealed.

#include "console/commands/commands.h"

#include "console/password.h"
#include "console/start_up.h"

namespace vardeko {

Step run_create(Console& console, OpenVault& vault) {
    // The command line takes no other word.
    const bool sealed = console.given != nullptr && !console.given->words.empty();
    const VaultFile file = load_database(vault.path, console.system);
    if (file.state == FileState::Dangling) {
        say(console, "The database file " + vault.path + " is a link, but " + file.result.problem +
                         "; nothing was written");
        return Step::Refused;
    }
    if (file.state != FileState::Missing) {
        say(console, "There is a database file " + console.system.absolute_path(vault.path) +
                         " already; create makes a vault only where there is none, so nothing was written");
        return Step::Refused;
    }
    if (refuse_missing_folder(console, vault)) {
        return Step::Refused;
    }
    say(console, "Create initial master password");
    // Printable ASCII, as at the first run: the vault may stay legacy.
    PasswordEntry entry = read_password(console, true, password_keys_for(false), refuse_master_password);
    if (entry.end != EntryEnd::Typed) {
        return step_after(console, entry.end);
    }
    vault.master_password = std::move(entry.password);
    if (sealed) {
        return run_seal(console, vault);
    }
    warn_of_short_master_password(console, vault);
    return Step::Continue;
}

}  // namespace vardeko
