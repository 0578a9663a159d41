#include "console/commands/commands.h"

#include "console/password.h"

namespace vardeko {

Step run_reset(Console& console, OpenVault& vault) {
    // The menu's word is asked about; a command given as such is meant,
    // and the new password typed twice (or a script's line) confirms it.
    if (in_dialogue(console)) {
        const std::optional<std::string> answer = read_answer(console, "Are you sure you want to reset?: ");
        if (!answer || !is_yes(*answer)) {
            say(console, "The master password was not changed");
            return Step::Continue;
        }
    }
    PasswordEntry entry = read_password(console, true, password_keys_for(writes_sealed(vault)), refuse_master_password);
    if (entry.end != EntryEnd::Typed) {
        return step_after(console, entry.end);
    }
    if (writes_sealed(vault)) {
        // A sealed vault gets a new salt and key with its new password.
        SealKey key = new_seal_key(entry.password);
        if (key.empty()) {
            say(console, "There is not enough memory to derive the new password's key; nothing was changed");
            return Step::Continue;
        }
        vault.seal_key = std::move(key);
    }
    vault.master_password = std::move(entry.password);
    vault.table.note_reset(console.system.now());
    say(console, "Master password has been reset!");
    warn_of_short_master_password(console, vault);
    return Step::Continue;
}

}  // namespace vardeko
