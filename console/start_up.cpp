#include "console/start_up.h"

#include <optional>
#include <vector>

#include "console/password.h"
#include "console/prompts.h"

namespace vardeko {

namespace {

// What a password entry that did not end with Enter means for the start-up.
int start_up_ended(Console& console, EntryEnd end) {
    switch (end) {
    case EntryEnd::Cancelled:
        return EXIT_CANCELLED;
    case EntryEnd::Ended:
        // Ctrl+D: the user leaves, as at the end of input.
        return EXIT_OK;
    case EntryEnd::Refused:
        return EXIT_USAGE;
    case EntryEnd::Typed:
    case EntryEnd::NoTerminal:
        break;
    }
    return report_no_terminal(console);
}

// nullopt: go on to the command loop; otherwise the exit status.
std::optional<int> create_master_password(Console& console, OpenVault& vault) {
    // Started in the wrong directory, the user would otherwise only learn
    // of it when the vault they know does not show up: the full path shows
    // it at once.
    if (refuse_missing_folder(console, vault)) {
        return EXIT_VAULT_UNUSABLE;
    }
    say(console, "There is no database file " + console.system.absolute_path(vault.path) +
                     "; a new one will be written there at the first save");
    say(console, "Create initial master password");
    // The new vault is written in the legacy format until seal is said.
    PasswordEntry entry = read_password(console, true, PasswordKeys::PrintableAscii, refuse_master_password);
    if (entry.end != EntryEnd::Typed) {
        return start_up_ended(console, entry.end);
    }
    vault.master_password = std::move(entry.password);
    say(console, "Created master password!");
    warn_of_short_master_password(console, vault);
    return std::nullopt;
}

std::string parameters_text(const SealParameters& parameters) {
    return std::to_string(parameters.memory_kib) + " KiB, " + std::to_string(parameters.passes) +
           (parameters.passes == 1 ? " pass" : " passes");
}

// A vault sealed with a cheaper derivation than vardeko's own (by an older
// version, another implementation, a test) gets vardeko's at the next
// save: a key derived now, under a new salt, serves every save of the run.
void strengthen_seal_key(Console& console, OpenVault& vault) {
    const SealParameters stronger = strengthened(vault.seal_key.parameters);
    if (vault.seal_key.empty() || stronger == vault.seal_key.parameters) {
        return;
    }
    SealKey key = new_seal_key(vault.master_password, stronger);
    if (key.empty()) {
        say(console, "There is not enough memory to derive a stronger key; " + vault.path +
                         " keeps its weaker key derivation (" + parameters_text(vault.seal_key.parameters) + ")");
        return;
    }
    say(console, vault.path + " was sealed with a weaker key derivation (" +
                     parameters_text(vault.seal_key.parameters) + ") than vardeko's own; the next save seals it with " +
                     parameters_text(stronger));
    vault.seal_key = std::move(key);
}

std::optional<int> unlock(Console& console, OpenVault& vault, VaultFile& file) {
    // Typed at the terminal, the passwords are read with it held unechoed
    // across the tries, so that a password typed during the wait does not
    // show in the clear; the question below echoes its own answer. Read
    // from a descriptor, they leave the terminal alone: it may be another
    // program's meanwhile, as a pipeline neighbour's that asks for its own
    // password there.
    std::optional<KeyboardHold> hold;
    if (console.passwords == nullptr) {
        hold.emplace(console);
    }
    if (vault.announce_path) {
        say(console, "The database file is " + vault.path);
    }
    int wrong_passwords = 0;
    bool told_of_record = false;
    // The file's first bytes tell its format before any password is typed.
    const bool sealed = is_sealed(file.contents);
    for (;;) {
        say(console, "Database file exists. Prompting for password...");
        PasswordEntry entry = read_password(console, false, password_keys_for(sealed));
        if (entry.end != EntryEnd::Typed) {
            return start_up_ended(console, entry.end);
        }
        Database database;
        SealedStamp stamp;
        const Opened opened = open_with_typed_password(entry.password, file, database, vault.seal_key, &stamp);
        LoadResult result = opened.result;
        if (result == LoadResult::Damaged) {
            say(console, "The database file " + vault.path +
                             " is damaged: the password is right, but its contents are not what vardeko sealed; "
                             "it was left as it is");
            return EXIT_VAULT_UNUSABLE;
        }
        const bool doubtful = result == LoadResult::Doubtful;
        if (doubtful) {
            if (opened.record_refused) {
                say(console, "The check record " + check_record_path(file.path) +
                                 " says this is not the master password of " + vault.path +
                                 ", but the entries behind it read as a vault: the password may be mistyped, or the "
                                 "record was changed; saving would put the vault under this password");
            } else {
                say(console, "The password matches the start of " + vault.path +
                                 " but the entries behind it do not read as a vault: the password may be mistyped "
                                 "(one that begins like the master password does this), and saving would replace the "
                                 "vault with what it decrypts to");
            }
            const Word answer = read_word_or_end(console, "Open it anyway?: ", Asked::Answer);
            if (answer.end != WordEnd::Typed) {
                return answer.end == WordEnd::Cancelled ? EXIT_CANCELLED : EXIT_OK;
            }
            result = is_yes(answer.text) ? LoadResult::Loaded : LoadResult::WrongPassword;
        }
        if (result == LoadResult::Loaded) {
            vault.table = TrackedTable(std::move(database));
            vault.master_password = std::move(entry.password);
            // Entries that read as a vault need no second question at the
            // first save, whatever the record said.
            know_file(vault, file.stamp, file.identity, sealed ? std::optional<SealedStamp>(stamp) : std::nullopt,
                      doubtful && !opened.record_refused);
            // Most runs never save: the digest that tells a save whether
            // another run wrote the file meanwhile is taken only then.
            if (!file.digest_taken) {
                vault.table.digest_file_later(vault.master_password);
                vault.known.digest_in_table = true;
            }
            say(console, "Created database loaded!");
            strengthen_seal_key(console, vault);
            return std::nullopt;
        }
        say(console, "Invalid password...");
        explain_record_refusal(console, file, opened, told_of_record);
        ++wrong_passwords;
        console.system.sleep_seconds(wrong_passwords);
        if (console.passwords != nullptr) {
            // The line was the one try; the wait still came first, so a
            // script gains no speed at guessing.
            return EXIT_WRONG_PASSWORD;
        }
    }
}

}  // namespace

std::optional<int> start_up(Console& console, OpenVault& vault, bool may_create) {
    VaultFile file = load_database(vault.path, console.system, LegacyDigest::Later);
    const std::string left_alone = "; it was left as it is";
    switch (file.state) {
    case FileState::Missing:
        if (!may_create) {
            say(console, "There is no database file " + console.system.absolute_path(vault.path));
            say(console, "vardeko create makes a new one");
            break;
        }
        return create_master_password(console, vault);
    case FileState::Read:
        return unlock(console, vault, file);
    case FileState::Dangling:
        say(console, "The database file " + vault.path + " is a link, but " + file.result.problem +
                         "; nothing was written");
        break;
    case FileState::Unreadable:
        say(console, vault.path + ": " + file.result.problem);
        say(console, "Cannot read the database file " + vault.path + left_alone);
        break;
    case FileState::TooShort:
        say(console, "The database file " + vault.path + " is too short to be a vault (" + file.result.problem + ")" +
                         left_alone);
        break;
    case FileState::TooLarge:
        say(console, "The database file " + vault.path + " is too large to open (" + file.result.problem + ")" +
                         left_alone);
        break;
    case FileState::Damaged: {
        // Either the first byte is the sealed format's, or the seven after it.
        const bool first_byte_kept = static_cast<unsigned char>(file.contents[0]) >= 0x80;
        const std::string marked =
            first_byte_kept ? "its first byte marks a sealed vault" : "the bytes after its first mark a sealed vault";
        say(console, "The database file " + vault.path + " is damaged: " + marked + ", but " + file.result.problem +
                         left_alone);
        break;
    }
    case FileState::Unsupported:
        // A good file that this process cannot open is not to be called
        // damaged, nor of another version.
        if (const std::optional<std::string> refused = sealing_refused()) {
            say(console, "The database file " + vault.path + " is sealed and cannot be opened here: " + *refused +
                             left_alone);
        } else {
            say(console, "The database file " + vault.path + " is sealed in a way this vardeko cannot read (" +
                             file.result.problem + ")" + left_alone);
        }
        break;
    }
    return EXIT_VAULT_UNUSABLE;
}

// A folder mistyped or not made yet would otherwise only show at the first
// save, after the master password was chosen and entries filed.
bool refuse_missing_folder(Console& console, const OpenVault& vault) {
    const std::string folder = file_name_text(file_path(vault.path).parent_path());
    std::vector<DirectoryEntry> entries;
    const Result listed = console.system.list_directory(folder.empty() ? "." : folder, entries);
    if (listed.ok()) {
        return false;
    }
    say(console, "There is no database file " + console.system.absolute_path(vault.path) +
                     ", and none can be written there: the folder " + folder + " cannot be used (" + listed.problem +
                     "); nothing was written");
    return true;
}

int report_no_terminal(Console& console) {
    say(console, "vardeko needs a terminal to read passwords; nothing was saved");
    return EXIT_NO_TERMINAL;
}

}  // namespace vardeko
