#include "console/save_command.h"

namespace vardeko {

namespace {

// Takes in what another run saved meanwhile; false when the file no longer
// opens with the password this run last knew it under.
bool take_in_other_save(Console& console, OpenVault& vault, VaultFile& current) {
    const Secret& known_under = vault.known_under.empty() ? vault.master_password : vault.known_under;
    Database theirs;
    if (current.state != FileState::Read ||
        unlock_database(known_under, current.contents, theirs) == LoadResult::WrongPassword) {
        return false;
    }
    const std::size_t taken = merge_database(vault.database, theirs, vault.set_here);
    if (taken > 0) {
        say(console, "Kept " + std::to_string(taken) + (taken == 1 ? " entry" : " entries") +
                         " from another save of " + vault.path);
    }
    return true;
}

SaveResult save(Console& console, OpenVault& vault) {
    // The version of the file the user agreed to overwrite.
    std::optional<FileStamp> overwrite;
    for (;;) {
        std::optional<FileLock> lock;
        lock.emplace(lock_path_of(vault_file_path(vault.path)));
        if (!lock->held()) {
            return {false, lock->problem(), {}};
        }
        VaultFile current = load_database(vault.path);
        switch (current.state) {
        case FileState::Missing:
        case FileState::Read:
        case FileState::TooShort:
            break;
        case FileState::Dangling:
        case FileState::Unreadable:
        case FileState::TooLarge:
            return {false, current.problem, {}};
        }
        const bool changed = current.stamp != vault.known && current.stamp != overwrite;
        if (changed && current.state != FileState::Missing && !take_in_other_save(console, vault, current)) {
            // No lock while a person thinks: other saves go on meanwhile,
            // and the file is looked at afresh after the answer.
            lock.reset();
            say(console, vault.path + " was saved by another run under a master password this one does not know");
            const std::optional<std::string> answer = read_word(console, "Overwrite it?: ");
            if (!answer || !is_yes(*answer)) {
                return {false, "it was changed elsewhere and not overwritten", {}};
            }
            overwrite = current.stamp;
            continue;
        }
        // Only compared, never written back: let go of it before the sealed
        // copy is made, so that a save holds one copy of the vault, not two.
        current.contents = Secret();
        const SaveResult saved = save_database(current.path, vault.master_password, vault.database);
        if (saved.saved) {
            vault.known = saved.stamp;
            vault.known_under = vault.master_password;
        }
        return saved;
    }
}

}  // namespace

Step save_vault(Console& console, OpenVault& vault) {
    const SaveResult result = save(console, vault);
    say(console, std::string("Save successful: ") + (result.saved ? "true" : "false"));
    if (!result.saved) {
        say(console, "Could not save " + vault.path + ": " + result.problem);
    }
    return Step::Continue;
}

}  // namespace vardeko
