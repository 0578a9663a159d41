#include "console/console.h"

#include <chrono>
#include <iostream>
#include <thread>

#include "console/get_command.h"
#include "console/password.h"
#include "vault/database.h"

namespace {

enum Step { Continue, Quit, NoKeyboard };

const int EXIT_NO_TERMINAL = 2;
const int EXIT_UNREADABLE = 3;

bool is_yes(const std::string& answer) {
    return answer == "y" || answer == "yes";
}

int report_no_terminal(Console& console) {
    say(console, "vardeko needs a terminal to read passwords; nothing was saved");
    return EXIT_NO_TERMINAL;
}

// A master password keys the cipher, so it cannot be empty.
std::optional<Secret> choose_master_password(Console& console) {
    for (;;) {
        std::optional<Secret> password = read_password(console, true);
        if (!password || !password->empty()) {
            return password;
        }
        say(console, "The master password cannot be empty, enter another");
    }
}

std::optional<Secret> choose_stored_password(Console& console) {
    for (;;) {
        std::optional<Secret> password = read_password(console, true);
        if (!password || !holds_separator(*password)) {
            return password;
        }
        say(console, "A password cannot contain ':' or ',', enter another");
    }
}

LoadResult unlock(Console& console, Secret& master_password, Database& database) {
    const PasswordReader ask = [&console] { return read_password(console, false); };
    // Held unechoed across the tries, so that a password typed during the
    // wait does not show in the clear. Without a terminal the password read
    // itself reports it.
    const bool keyboard_held = console.open_keyboard();
    int wrong_passwords = 0;
    LoadResult result = WrongPassword;
    for (;;) {
        master_password.clear();
        result = load_database(master_password, database, console.out, ask);
        if (result != WrongPassword) {
            break;
        }
        say(console, "Invalid password...");
        ++wrong_passwords;
        console.sleep_seconds(wrong_passwords);
    }
    if (keyboard_held) {
        console.close_keyboard();
    }
    return result;
}

void print_keys(Console& console, const Database& database) {
    for (const auto& entry : database) {
        say(console, std::string(entry.first));
    }
}

void save(Console& console, const Secret& master_password, const Database& database) {
    const bool saved = save_database(master_password, database);
    say(console, std::string("Save successful: ") + (saved ? "true" : "false"));
}

Step set_entry(Console& console, Database& database) {
    const std::optional<std::string> key = read_word(console, "(Set) Enter Login Key: ");
    if (!key) {
        return Quit;
    }
    if (holds_separator(*key)) {
        say(console, "A login key cannot contain ':' or ','");
        return Continue;
    }
    if (database.find(*key) != database.end()) {
        const std::optional<std::string> answer =
            read_word(console, "Key <" + *key + "> already exists, do you want to reset?: ");
        if (!answer) {
            return Quit;
        }
        if (!is_yes(*answer)) {
            return Continue;
        }
    }
    std::optional<Secret> password = choose_stored_password(console);
    if (!password) {
        return NoKeyboard;
    }
    database.insert_or_assign(Secret(*key), std::move(*password));
    say(console, "Password has been set for: " + *key);
    return Continue;
}

Step reset_master_password(Console& console, Secret& master_password) {
    const std::optional<std::string> answer = read_word(console, "Are you sure you want to reset?: ");
    if (!answer) {
        return Quit;
    }
    if (!is_yes(*answer)) {
        return Continue;
    }
    std::optional<Secret> password = choose_master_password(console);
    if (!password) {
        return NoKeyboard;
    }
    master_password = std::move(*password);
    say(console, "Master password has been reset!");
    return Continue;
}

Step run_command(Console& console, const std::string& command, Secret& master_password,
                 Database& database) {
    if (command == "exit") {
        return Quit;
    }
    if (command == "menu") {
        print_menu(console.out);
    } else if (command == "print") {
        print_keys(console, database);
    } else if (command == "save") {
        save(console, master_password, database);
    } else if (command == "get") {
        return run_get(console, database) ? Continue : Quit;
    } else if (command == "set") {
        return set_entry(console, database);
    } else if (command == "reset") {
        return reset_master_password(console, master_password);
    } else {
        say(console, "Invalid command: " + command);
    }
    return Continue;
}

}  // namespace

void say(Console& console, const std::string& line) {
    console.out << line << std::endl;
}

std::optional<std::string> read_word(Console& console, const std::string& prompt) {
    console.out << prompt << std::flush;
    std::string word;
    if (!(console.in >> word)) {
        // A prompt left without its answer would run into the shell's.
        console.out << std::endl;
        return std::nullopt;
    }
    return word;
}

void print_menu(std::ostream& out) {
    out << "Main Menu - Commands\n"
           "save   - Outputs (and overrwrites) the database file\n"
           "get    - Copies a database key's value (password) to the clipboard\n"
           "set    - Enters a new key pair into the database\n"
           "print  - Prints all the keys that exist in the database\n"
           "reset  - Resets the master password\n"
           "menu   - Shows this menu\n"
           "exit   - Exits the program (does NOT save)"
        << std::endl;
}

int run_console(Console& console) {
    say(console, "Welcome to vardeko!");
    say(console, "vardeko - a console password keeper");
    say(console, "Written in 2026");
    say(console, "");

    Secret master_password;
    Database database;
    switch (unlock(console, master_password, database)) {
    case NoTerminal:
        return report_no_terminal(console);
    case Unreadable:
        say(console, "Cannot read the database file " + DATABASE_FILE_NAME + "; it was left as it is");
        return EXIT_UNREADABLE;
    case NoDatabase: {
        say(console, "Create initial master password");
        std::optional<Secret> password = choose_master_password(console);
        if (!password) {
            return report_no_terminal(console);
        }
        master_password = std::move(*password);
        say(console, "Created master password!");
        break;
    }
    case Loaded:
    case WrongPassword:
        say(console, "Created database loaded!");
        break;
    }
    print_menu(console.out);

    for (;;) {
        const std::optional<std::string> command = read_word(console, "Enter Command: ");
        if (!command) {
            return 0;
        }
        switch (run_command(console, *command, master_password, database)) {
        case Continue:
            break;
        case Quit:
            return 0;
        case NoKeyboard:
            return report_no_terminal(console);
        }
    }
}

Console system_console() {
    return Console{
        std::cin,
        std::cout,
        open_keyboard,
        read_keyboard,
        close_keyboard,
        [](int seconds) { std::this_thread::sleep_for(std::chrono::seconds(seconds)); },
        copy_to_clipboard,
    };
}

int run_console() {
    protect_process();
    Console console = system_console();
    return run_console(console);
}
