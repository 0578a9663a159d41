#include "console/console.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <new>
#include <string_view>

#include "console/command_line.h"
#include "console/get_command.h"
#include "console/password.h"
#include "console/save_command.h"
#include "console/typed_input.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace vardeko {

namespace {

// --- Start-up ---------------------------------------------------------------

int report_no_terminal(Console& console) {
    say(console, "vardeko needs a terminal to read passwords; nothing was saved");
    return EXIT_NO_TERMINAL;
}

// What a password entry that did not end with Enter means for the start-up.
int start_up_ended(Console& console, EntryEnd end) {
    return end == EntryEnd::Cancelled ? EXIT_CANCELLED : report_no_terminal(console);
}

// A master password keys the cipher, so it cannot be empty.
std::optional<std::string> refuse_master_password(const Secret& password) {
    if (password.empty()) {
        return "The master password cannot be empty, enter another";
    }
    return std::nullopt;
}

std::optional<std::string> refuse_stored_password(const Secret& password) {
    if (holds_separator(password)) {
        return "A password cannot contain ':' or ',', enter another";
    }
    return std::nullopt;
}

// nullopt: go on to the command loop; otherwise the exit status.
std::optional<int> create_master_password(Console& console, OpenVault& vault) {
    // Started in the wrong directory, the user would otherwise only learn
    // of it when the vault they know does not show up.
    std::error_code error;
    const std::filesystem::path where = std::filesystem::absolute(vault.path, error);
    say(console, "There is no database file " + (error ? vault.path : where.string()) +
                     "; a new one will be written there at the first save");
    say(console, "Create initial master password");
    PasswordEntry entry = read_password(console, true, refuse_master_password);
    if (entry.end != EntryEnd::Typed) {
        return start_up_ended(console, entry.end);
    }
    vault.master_password = std::move(entry.password);
    say(console, "Created master password!");
    return std::nullopt;
}

std::optional<int> unlock(Console& console, OpenVault& vault, VaultFile& file) {
    // Held unechoed across the tries, so that a password typed during the
    // wait does not show in the clear.
    std::optional<KeyboardHold> hold;
    hold.emplace(console);
    int wrong_passwords = 0;
    for (;;) {
        say(console, "Database file exists. Prompting for password...");
        PasswordEntry entry = read_password(console, false);
        if (entry.end != EntryEnd::Typed) {
            return start_up_ended(console, entry.end);
        }
        Database database;
        LoadResult result = unlock_database(entry.password, file.contents, database);
        const bool doubtful = result == LoadResult::Doubtful;
        if (doubtful) {
            // The answer is a word, typed with echo.
            hold.reset();
            say(console, "The password matches the start of " + vault.path +
                             " but the entries behind it do not read as a vault: the password may be mistyped (one "
                             "that begins like the master password does this), and saving would replace the vault "
                             "with what it decrypts to");
            const Word answer = read_word_or_end(console, "Open it anyway?: ");
            if (answer.end != WordEnd::Typed) {
                return answer.end == WordEnd::Cancelled ? EXIT_CANCELLED : EXIT_OK;
            }
            hold.emplace(console);
            result = is_yes(answer.text) ? LoadResult::Loaded : LoadResult::WrongPassword;
        }
        if (result == LoadResult::Loaded) {
            vault.database = std::move(database);
            vault.master_password = std::move(entry.password);
            vault.known = file.stamp;
            vault.known_under = vault.master_password;
            vault.known_identity = file.identity;
            vault.opened_doubtful = doubtful;
            say(console, "Created database loaded!");
            return std::nullopt;
        }
        say(console, "Invalid password...");
        ++wrong_passwords;
        console.system.sleep_seconds(wrong_passwords);
    }
}

std::optional<int> start_up(Console& console, OpenVault& vault) {
    VaultFile file = load_database(vault.path);
    const std::string left_alone = "; it was left as it is";
    switch (file.state) {
    case FileState::Missing:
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
    }
    return EXIT_VAULT_UNUSABLE;
}

// --- Commands ---------------------------------------------------------------

Step quit(Console&, OpenVault&) {
    return Step::Quit;
}

Step show_menu(Console& console, OpenVault&) {
    print_menu(console.out);
    return Step::Continue;
}

Step print(Console& console, OpenVault& vault) {
    print_keys(console.out, vault.database);
    return Step::Continue;
}

// After a password entry in a command that did not end with Enter: Ctrl+C
// ends the command with nothing changed.
Step step_after(EntryEnd end) {
    return end == EntryEnd::Cancelled ? Step::Continue : Step::NoTerminal;
}

Step set_entry(Console& console, OpenVault& vault) {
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

Step reset_master_password(Console& console, OpenVault& vault) {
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

// Each command word with its menu line and its routine, in the menu's order.
struct Command {
    std::string_view word;
    std::string_view menu_line;
    Step (*run)(Console&, OpenVault&);
};

const Command COMMANDS[] = {
    {"save", "save   - Outputs (and overrwrites) the database file", save_vault},
    {"get", "get    - Copies a database key's value (password) to the clipboard", run_get},
    {"set", "set    - Enters a new key pair into the database", set_entry},
    {"print", "print  - Prints all the keys that exist in the database", print},
    {"reset", "reset  - Resets the master password", reset_master_password},
    {"menu", "menu   - Shows this menu", show_menu},
    {"exit", "exit   - Exits the program (does NOT save)", quit},
};

Step run_command(Console& console, const Word& word, OpenVault& vault) {
    for (const Command& command : COMMANDS) {
        if (command.word == word.text) {
            return command.run(console, vault);
        }
    }
    if (word.hidden) {
        // Keys typed while a password prompt showed none: a password, perhaps.
        say(console, "Invalid command (typed while typing did not show, so it is not shown)");
    } else {
        say(console, "Invalid command: " + word.text);
    }
    return Step::Continue;
}

bool has_unsaved_changes(const OpenVault& vault) {
    return !vault.changes.empty() || vault.reset_at.has_value();
}

}  // namespace

void say(Console& console, const std::string& line) {
    console.out << line << std::endl;
}

bool is_yes(const std::string& answer) {
    return answer == "y" || answer == "yes";
}

Word read_word_or_end(Console& console, const std::string& prompt) {
    console.out << prompt << std::flush;
    if (console.lines != nullptr) {
        console.lines->prompt(prompt);
    }
    std::string word;
    if (!(console.in >> word)) {
        // A prompt left without its answer would run into the shell's.
        console.out << std::endl;
        return {WordEnd::Closed, "", false};
    }
    if (word == CANCEL_WORD) {
        return {WordEnd::Cancelled, "", false};
    }
    if (word == END_WORD) {
        return {WordEnd::Ended, "", false};
    }
    const bool hidden = console.lines != nullptr && console.lines->hidden();
    return {WordEnd::Typed, std::move(word), hidden};
}

std::optional<std::string> read_word(Console& console, const std::string& prompt) {
    Word word = read_word_or_end(console, prompt);
    if (word.end != WordEnd::Typed) {
        return std::nullopt;
    }
    return std::move(word.text);
}

void print_menu(std::ostream& out) {
    out << "Main Menu - Commands\n";
    for (const Command& command : COMMANDS) {
        out << command.menu_line << '\n';
    }
    out << std::flush;
}

void print_keys(std::ostream& out, const Database& database) {
    // Standard output on a terminal is line-buffered: a write per key is what
    // makes a long list slow, and so is any write that leaves part of a
    // buffer behind, which then goes out a line at a time. Pieces of exactly
    // 64 KiB, cut wherever they fall, go out whole, and keep a long list from
    // costing memory of its own.
    const std::size_t WRITE_SIZE = 64 * 1024;
    std::string lines;
    for (const auto& entry : database) {
        lines += entry.key;
        lines += '\n';
        if (lines.size() >= WRITE_SIZE) {
            std::size_t written = 0;
            for (; lines.size() - written >= WRITE_SIZE; written += WRITE_SIZE) {
                out.write(lines.data() + written, static_cast<std::streamsize>(WRITE_SIZE));
            }
            lines.erase(0, written);
        }
    }
    out << lines << std::flush;
}

int run_console(Console& console, OpenVault& vault) {
    say(console, "Welcome to vardeko!");
    say(console, "vardeko - a console password keeper");
    say(console, "Written in 2026");
    say(console, "");

    // Words typed at the terminal are read key by key like passwords: the
    // terminal stays unechoed for the whole run, and keys show only when a
    // prompt takes them.
    std::optional<KeyboardHold> session;
    if (console.lines != nullptr) {
        session.emplace(console);
    }
    if (const std::optional<int> ended = start_up(console, vault)) {
        return *ended;
    }
    print_menu(console.out);

    // After Ctrl+C or Ctrl+D with unsaved changes, a second one in a row
    // leaves.
    bool warned = false;
    for (;;) {
        const Word command = read_word_or_end(console, "Enter Command: ");
        if (command.end != WordEnd::Typed) {
            const int status = command.end == WordEnd::Cancelled ? EXIT_CANCELLED : EXIT_OK;
            if (!has_unsaved_changes(vault) || warned) {
                return status;
            }
            say(console, "There are unsaved changes: save keeps them, exit leaves without them");
            if (command.end == WordEnd::Closed) {
                return status;
            }
            warned = true;
            continue;
        }
        warned = false;
        switch (run_command(console, command, vault)) {
        case Step::Continue:
            break;
        case Step::Quit:
            return EXIT_OK;
        case Step::NoTerminal:
            return report_no_terminal(console);
        }
    }
}

Console system_console(std::chrono::seconds clipboard_lifetime) {
    // One source of keys for words and passwords alike, for the whole run.
    static TypedKeys keys(real_system());
    static TerminalLines lines(keys, std::cout, real_system());
    static std::istream terminal_words(&lines);
    if (input_is_terminal()) {
        return Console{terminal_words, std::cout, real_system(), keys, clipboard_lifetime, &lines};
    }
    return Console{std::cin, std::cout, real_system(), keys, clipboard_lifetime, nullptr};
}

int run_console(const std::vector<std::string>& arguments) {
    Options options;
    if (const std::optional<int> answered = answer_arguments(arguments, std::cout, std::cerr, options)) {
        return *answered;
    }
    protect_process();
    prepare_process();
    Console console = system_console(options.clipboard_lifetime);
    // A vault larger than the memory vardeko may use: the holds above have
    // given the terminal back by the time this is caught.
    try {
        OpenVault vault;
        return run_console(console, vault);
    } catch (const std::bad_alloc&) {
        say(console, "vardeko ran out of memory; nothing was saved");
        return EXIT_OUT_OF_MEMORY;
    }
}

}  // namespace vardeko
