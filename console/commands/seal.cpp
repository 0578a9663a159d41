/*
 * Switches the run to the sealed format by deriving a key from the master password and storing it
 * in the vault; the file itself changes only at the next save. run_seal turns away a run that
 * already seals.
 */
#include "console/commands/commands.h"

namespace vardeko {

bool seal_at_next_save(Console& console, OpenVault& vault) {
    if (const std::optional<std::string> refused = sealing_refused()) {
        say(console, "The database file cannot be sealed here: " + *refused + "; nothing was changed");
        return false;
    }
    SealKey key = new_seal_key(vault.master_password);
    if (key.empty()) {
        say(console, "There is not enough memory to derive the sealed file's key; nothing was changed");
        return false;
    }
    // Stored only once it is known not to be empty, because a save takes an empty seal_key to mean
    // that the run does not seal.
    vault.seal_key = std::move(key);
    say(console, "The database file will be sealed at the next save; it then opens only with vardeko");
    return true;
}

Step run_seal(Console& console, OpenVault& vault) {
    if (writes_sealed(vault)) {
        say(console, "The database file is already sealed");
        return Step::Continue;
    }
    return seal_at_next_save(console, vault) ? Step::Continue : Step::NotDoneHere;
}

}  // namespace vardeko
