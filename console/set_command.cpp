/*
 * Changes the opened vault in memory: stores a password under a key, replaces the master password,
 * or switches the file between the sealed and legacy formats. Questions come first and the vault
 * is touched only after the last of them, so leaving at a prompt changes nothing. None of these
 * commands writes the file. A non-empty seal_key is what marks the vault as sealed, and the reset,
 * seal and unseal commands all branch on it.
 */
#include "console/set_command.h"

#include <filesystem>

#include "console/password.h"

namespace vardeko {

Step run_set(Console& console, OpenVault& vault) {
    const std::optional<std::string> key = read_word(console, "(Set) Enter Login Key: ");
    if (!key) {
        return Step::Continue;
    }
    // Checked before a password is asked for, so nobody types one twice for a key that is then
    // refused.
    if (holds_separator(*key)) {
        say(console, "A login key cannot contain ':' or ','");
        return Step::Continue;
    }
    if (vault.database.contains(*key)) {
        const std::optional<std::string> answer =
            read_word(console, "Key <" + *key + "> already exists, do you want to reset?: ");
        // A prompt left without an answer counts as a no, as does anything but "y" or "yes".
        if (!answer || !is_yes(*answer)) {
            return Step::Continue;
        }
    }
    PasswordEntry entry = read_password(console, true, refuse_stored_password);
    if (entry.end != EntryEnd::Typed) {
        return step_after(entry.end);
    }
    // Comes before set, while the database still has the key's old entry, or still lacks the key.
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
    if (!vault.seal_key.empty()) {
        // A sealed vault gets a new salt and key with its new password.
        SealKey key = new_seal_key(entry.password);
        // The new key is held apart until it is known to exist, so a failure leaves the old
        // password and the old key in place together.
        if (key.empty()) {
            say(console, "There is not enough memory to derive the new password's key; nothing was changed");
            return Step::Continue;
        }
        vault.seal_key = std::move(key);
    }
    // The move comes after new_seal_key, which still needs the password in entry.
    vault.master_password = std::move(entry.password);
    vault.reset_at = std::filesystem::file_time_type::clock::now();
    say(console, "Master password has been reset!");
    warn_of_short_master_password(console, vault);
    return Step::Continue;
}

}  // namespace vardeko

namespace vardeko {

// A vault already sealed keeps its key. Otherwise one is derived from the current master password,
// without asking for it again.
Step run_seal(Console& console, OpenVault& vault) {
    if (!vault.seal_key.empty()) {
        say(console, "The database file is already sealed");
        return Step::Continue;
    }
    SealKey key = new_seal_key(vault.master_password);
    if (key.empty()) {
        say(console, "There is not enough memory to derive the sealed file's key; nothing was changed");
        return Step::Continue;
    }
    vault.seal_key = std::move(key);
    // Sealing and unsealing set this flag opposite ways, but both raise format_changed, so doing
    // one and then the other leaves it raised.
    vault.unsealed_here = false;
    vault.format_changed = true;
    say(console, "The database file will be sealed at the next save; it then opens only with vardeko");
    return Step::Continue;
}

Step run_unseal(Console& console, OpenVault& vault) {
    if (vault.seal_key.empty()) {
        say(console, "The database file is not sealed");
        return Step::Continue;
    }
    const std::optional<std::string> answer = read_word(
        console, "The legacy format gives the passwords away to anyone with a copy of the file. Unseal it?: ");
    if (!answer || !is_yes(*answer)) {
        return Step::Continue;
    }
    // An empty key means unsealed: a later run_reset then derives none, and run_seal can make a
    // fresh one.
    vault.seal_key = SealKey();
    vault.unsealed_here = true;
    vault.format_changed = true;
    say(console, "The database file will be written in the legacy format at the next save");
    return Step::Continue;
}

}  // namespace vardeko
