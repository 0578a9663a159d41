#include "console/set_command.h"

#include <filesystem>

#include "console/password.h"

namespace vardeko {

Step run_set(Console& console, OpenVault& vault) {
    const std::optional<std::string> key = read_word(console, "(Set) Enter Login Key: ");
    if (!key) {
        return Step::Continue;
    }
    if (holds_separator(*key)) {
        say(console, "A login key cannot contain ':' or ','");
        return Step::Continue;
    }
    if (vault.database.contains(*key)) {
        const std::optional<std::string> answer =
            read_word(console, "Key <" + *key + "> already exists, do you want to reset?: ");
        if (!answer || !is_yes(*answer)) {
            return Step::Continue;
        }
    }
    PasswordEntry entry = read_password(console, true, refuse_stored_password);
    if (entry.end != EntryEnd::Typed) {
        return step_after(entry.end);
    }
    note_change(vault.changes, vault.database, *key);
    vault.database.set(*key, entry.password);
    say(console, "Password has been set for: " + *key);
    return Step::Continue;
}

Step run_reset(Console& console, OpenVault& vault) {
    const std::optional<std::string> answer = read_word(console, "Are you sure you want to reset?: ");
    if (!answer || !is_yes(*answer)) {
        return Step::Continue;
    }
    PasswordEntry entry = read_password(console, true, refuse_master_password);
    if (entry.end != EntryEnd::Typed) {
        return step_after(entry.end);
    }
    vault.master_password = std::move(entry.password);
    vault.reset_at = std::filesystem::file_time_type::clock::now();
    say(console, "Master password has been reset!");
    return Step::Continue;
}

}  // namespace vardeko
