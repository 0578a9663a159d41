#include "console/commands/commands.h"

#include "console/password.h"

namespace vardeko {

bool may_file_under(Console& console, const OpenVault& vault, const std::string& key) {
    if (vault.seal_key.empty() && holds_separator(key)) {
        say(console, "A login key cannot contain ':' or ','");
        return false;
    }
    if (vault.database.contains(key)) {
        const std::optional<std::string> answer =
            read_word(console, "Key <" + key + "> already exists, do you want to reset?: ");
        return answer && is_yes(*answer);
    }
    return true;
}

std::optional<std::string> ask_key_to_file(Console& console, const OpenVault& vault, const std::string& prompt) {
    std::optional<std::string> key = read_word(console, prompt);
    if (!key || !may_file_under(console, vault, *key)) {
        return std::nullopt;
    }
    return key;
}

Step run_set(Console& console, OpenVault& vault) {
    const std::optional<std::string> key = ask_key_to_file(console, vault, "(Set) Enter Login Key: ");
    if (!key) {
        return Step::Continue;
    }
    PasswordEntry entry = read_password(console, true, vault.seal_key.empty() ? refuse_stored_password : nullptr);
    if (entry.end != EntryEnd::Typed) {
        return step_after(entry.end);
    }
    note_change(vault.changes, vault.database, *key);
    vault.database.set(*key, entry.password);
    say(console, "Password has been set for: " + *key);
    return Step::Continue;
}

}  // namespace vardeko
