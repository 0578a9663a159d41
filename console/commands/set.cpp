#include "console/commands/commands.h"
#include "console/commands/fields.h"
#include "console/commands/shared.h"

#include "console/password.h"

namespace vardeko {

Step run_set(Console& console, OpenVault& vault) {
    const std::optional<std::string> key = ask_key_to_file(console, vault, "(Set) Enter Login Key: ");
    if (!key) {
        return Step::Continue;
    }
    PasswordEntry entry = read_password(console, true, password_keys_for(writes_sealed(vault)),
                                        writes_sealed(vault) ? nullptr : refuse_stored_password);
    if (entry.end != EntryEnd::Typed) {
        return step_after(console, entry.end);
    }
    file_password(console, vault, *key, entry.password);
    say(console, "Password has been set for: " + *key);
    return Step::Continue;
}

}  // namespace vardeko
