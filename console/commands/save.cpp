// Writes the vault. When another run has saved the file since this one
// last read or wrote it, that run's entries are kept; a file this run can
// no longer open is overwritten only when the user says so.

#include "console/commands/commands.h"

#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>

#include "console/password.h"

namespace vardeko {

namespace {

const std::string NOT_OVERWRITTEN = "it was changed elsewhere and not overwritten";
const std::string NO_MEMORY = "not enough memory to save the vault; its entries are still here";

SaveResult failed(const Result& why) {
    SaveResult result;
    static_cast<Result&>(result) = why;
    return result;
}

SaveResult failed(const std::string& file, std::string problem) {
    return failed(Result::failure(Result::Code::Failed, file, std::move(problem)));
}

// What a save found in a file that another run wrote meanwhile and that
// this run could not merge; empty when it was merged.
struct Found {
    std::string what;
    // Whether typing the password the file is under now might open it.
    bool password_may_open = false;
};

void report_merge(Console& console, const OpenVault& vault, const MergeResult& merged) {
    if (merged.taken > 0) {
        say(console, "Kept " + std::to_string(merged.taken) + (merged.taken == 1 ? " entry" : " entries") +
                         " from another save of " + vault.path);
    }
    for (const std::string& key : merged.both_changed) {
        say(console, "Key <" + key + "> was changed by another save of " + vault.path + " too; this run's " +
                         (vault.database.contains(key) ? "password is kept" : "deletion stands"));
    }
}

// Takes in what another run saved meanwhile, but only a file that reads as
// a vault under `password`: anything else (another master password,
// damage, a stranger's file) would be merged as garbage.
// A sealed file opens with `file_key` when it was derived for the file's
// salt, and leaves there the key it opened with.
Found take_in_other_save(Console& console, OpenVault& vault, VaultFile& current, std::string_view password,
                         SealKey& file_key) {
    if (current.state == FileState::TooShort) {
        return {vault.path + " was changed elsewhere and is too short to be a vault (" + current.result.problem + ")",
                false};
    }
    if (current.state == FileState::Damaged) {
        return {vault.path + " was changed elsewhere and is damaged (" + current.result.problem + ")", false};
    }
    if (current.state == FileState::Unsupported) {
        return {vault.path + " was changed elsewhere and is sealed in a way this vardeko cannot read (" +
                    current.result.problem + ")",
                false};
    }
    Database theirs;
    switch (unlock_vault(password, current.contents, theirs, file_key)) {
    case LoadResult::Loaded:
        break;
    case LoadResult::Damaged:
        return {vault.path + " was changed elsewhere and is damaged: its contents are not what vardeko sealed", false};
    case LoadResult::WrongPassword:
        return {vault.path + " was saved by another run under a master password this one does not know", true};
    case LoadResult::Doubtful:
        return {vault.path + " was changed elsewhere and its entries do not read as a vault under this run's master "
                             "password (it is damaged, or under a master password that begins like it)",
                true};
    }
    report_merge(console, vault, merge_database(vault.database, theirs, vault.changes));
    return {};
}

// Asks for the master password that the file at `current` is under now,
// until one opens it as a vault. Empty when the user backs out.
Secret ask_file_password(Console& console, const VaultFile& current) {
    int wrong_passwords = 0;
    for (;;) {
        PasswordEntry entry = read_password(console, false);
        if (entry.end != EntryEnd::Typed) {
            return Secret();
        }
        Database probe;
        SealKey key;
        Secret contents = current.contents;
        if (unlock_vault(entry.password, contents, probe, key) == LoadResult::Loaded) {
            return std::move(entry.password);
        }
        say(console, "Invalid password...");
        ++wrong_passwords;
        console.system.sleep_seconds(wrong_passwords);
    }
}

enum class Answer { TypedPassword, Overwrite, LeaveAlone };

// Says what was found instead of a file to merge and asks what to do; on
// TypedPassword `file_password` holds the password that opens the file.
Answer ask_about(Console& console, const Found& found, const VaultFile& current, Secret& file_password) {
    say(console, found.what);
    if (found.password_may_open) {
        say(console, "Answer p to type the master password it is under now and keep the entries of both runs, y to "
                     "overwrite it with what this run holds, anything else to leave it");
    }
    const std::optional<std::string> answer = read_word(console, "Overwrite it?: ");
    if (answer && found.password_may_open && *answer == "p") {
        file_password = ask_file_password(console, current);
        return file_password.empty() ? Answer::LeaveAlone : Answer::TypedPassword;
    }
    return answer && is_yes(*answer) ? Answer::Overwrite : Answer::LeaveAlone;
}

// Whether this run's own reset of the master password came after the
// other run wrote the file, so that it wins over the file's password.
bool reset_here_is_later(const OpenVault& vault, const VaultFile& current) {
    if (!vault.reset_at) {
        return false;
    }
    std::error_code error;
    const auto written = std::filesystem::last_write_time(current.path, error);
    return !error && *vault.reset_at > written;
}

SaveResult save(Console& console, OpenVault& vault) {
    if (vault.opened_doubtful) {
        say(console, vault.path + " was opened although its entries did not read as a vault");
        const std::optional<std::string> answer = read_word(console, "Replace it with what this run holds?: ");
        if (!answer || !is_yes(*answer)) {
            return failed(vault.path,
                          "its entries did not read as a vault when this run opened it, and it was left as it is");
        }
    }
    // The version of the file the user agreed to overwrite.
    std::optional<FileStamp> overwrite;
    // The password the file is under now, when the user typed it.
    Secret file_password;
    for (;;) {
        std::unique_ptr<Lock> lock;
        if (const Result locked = console.system.lock(lock_path_of(vault_file_path(vault.path)), lock); !locked.ok()) {
            return failed(locked);
        }
        VaultFile current = load_database(vault.path, console.system);
        const bool file_sealed = current.state == FileState::Read && is_sealed(current.contents);
        SealKey file_key = vault.seal_key;
        switch (current.state) {
        case FileState::Missing:
        case FileState::Read:
        case FileState::TooShort:
        case FileState::Unsupported:
        case FileState::Damaged:
            break;
        case FileState::Dangling:
        case FileState::Unreadable:
        case FileState::TooLarge:
            return failed(current.result);
        }
        // Only the file this run last read or wrote, or one that reads as
        // a vault under a password this run knows, may lend its attributes.
        FileIdentity template_file = current.identity == vault.known_identity ? current.identity : FileIdentity{};
        const bool changed = current.stamp != vault.known && current.stamp != overwrite;
        if (changed && current.state != FileState::Missing) {
            const Secret& known_under = vault.known_under.empty() ? vault.master_password : vault.known_under;
            const Secret& password = file_password.empty() ? known_under : file_password;
            const Found found = take_in_other_save(console, vault, current, password, file_key);
            if (found.what.empty()) {
                template_file = current.identity;
                if (!file_password.empty() && !reset_here_is_later(vault, current)) {
                    if (!vault.seal_key.empty()) {
                        vault.seal_key = file_sealed ? file_key : new_seal_key(file_password);
                        if (vault.seal_key.empty()) {
                            return failed(vault.path, NO_MEMORY);
                        }
                    }
                    vault.master_password = file_password;
                    say(console, "This run now uses the master password that " + vault.path + " is under");
                }
            } else {
                // No lock while a person thinks: other saves go on meanwhile,
                // and the file is looked at afresh after the answer.
                lock.reset();
                switch (ask_about(console, found, current, file_password)) {
                case Answer::TypedPassword:
                    continue;
                case Answer::Overwrite:
                    overwrite = current.stamp;
                    continue;
                case Answer::LeaveAlone:
                    return failed(vault.path, NOT_OVERWRITTEN);
                }
            }
        }
        // No run writes the legacy format over a sealed file unless its user
        // said unseal.
        if (file_sealed && vault.seal_key.empty() && !vault.unsealed_here) {
            vault.seal_key = new_seal_key(vault.master_password);
            if (vault.seal_key.empty()) {
                return failed(vault.path, NO_MEMORY);
            }
            say(console, vault.path + " was sealed by another run; it is saved sealed");
        }
        // Only compared, never written back: let go of it before the sealed
        // copy is made, so that a save holds one copy of the vault, not two.
        current.contents = Secret();
        const SaveResult saved = save_database(current.path, vault.master_password, vault.database, template_file,
                                               console.system, vault.seal_key.empty() ? nullptr : &vault.seal_key);
        if (saved.ok()) {
            vault.format_changed = false;
            vault.unsealed_here = false;
            // The file holds this run's changes now: from here on another
            // run's later save of a key stands unless this run changes it
            // again.
            vault.changes.clear();
            vault.reset_at.reset();
            vault.opened_doubtful = false;
            vault.known = saved.stamp;
            vault.known_under = vault.master_password;
            vault.known_identity = saved.identity;
        }
        return saved;
    }
}

}  // namespace

Step run_save(Console& console, OpenVault& vault) {
    SaveResult result;
    // Running out of memory while merging, sealing or writing fails this
    // save, not the run: the table is as it was and the file untouched.
    try {
        result = save(console, vault);
    } catch (const std::bad_alloc&) {
        result = failed(vault.path, NO_MEMORY);
    } catch (const std::length_error&) {
        result = failed(vault.path, NO_MEMORY);
    }
    say(console, std::string("Save successful: ") + (result.ok() ? "true" : "false"));
    if (!result.ok()) {
        say(console, "Could not save " + vault.path + ": " + result.problem);
    }
    return Step::Continue;
}

}  // namespace vardeko
