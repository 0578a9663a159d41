#include "console/console.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <new>
#include <string_view>

#include "console/command_line.h"
#include "console/commands/commands.h"
#include "console/one_shot.h"
#include "console/password.h"
#include "console/start_up.h"
#include "console/typed_input.h"
#include "crypto/crypto.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace vardeko {

namespace {

Step run_command(Console& console, const Word& word, OpenVault& vault) {
    for (const Command& command : commands()) {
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

Word typed_word(Console& console, const std::string& prompt) {
    // The dialogue holds the keyboard for the whole run; a one-shot command
    // only while it asks.
    std::optional<KeyboardHold> hold;
    if (console.lines != nullptr) {
        hold.emplace(console);
    }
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

// The next argument, or the answer to a question that follows them.
Word given_word(Console& console, GivenWords& given, const std::string& prompt) {
    if (!given.words.empty()) {
        std::string word = std::move(given.words.front());
        given.words.pop_front();
        return {WordEnd::Typed, std::move(word), false};
    }
    if (given.answer_yes) {
        // Shown with its answer, as if typed: the user sees what was said.
        say(console, prompt + "yes");
        return {WordEnd::Typed, "yes", false};
    }
    Word answer = typed_word(console, prompt);
    if (answer.end != WordEnd::Typed) {
        given.unanswered = answer.end;
    } else if (!is_yes(answer.text)) {
        given.declined = true;
    }
    return answer;
}

}  // namespace

bool has_unsaved_changes(const OpenVault& vault) {
    // The format chosen with seal or unseal is not written before a save
    // either: it counts.
    return !vault.changes.empty() || vault.reset_at.has_value() || vault.format_changed;
}

void warn_of_short_master_password(Console& console, const OpenVault& vault) {
    if (vault.seal_key.empty() && vault.master_password.size() <= DATABASE_MARKER.size()) {
        say(console, "A copy of the database file gives away a master password of 7 characters or fewer; seal "
                     "protects the file");
    }
}

void say(Console& console, const std::string& line) {
    console.out << line << std::endl;
}

bool is_yes(const std::string& answer) {
    return answer == "y" || answer == "yes";
}

Word read_word_or_end(Console& console, const std::string& prompt) {
    if (console.given != nullptr) {
        return given_word(console, *console.given, prompt);
    }
    return typed_word(console, prompt);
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
    for (const Command& command : commands()) {
        if (!command.menu_line.empty()) {
            out << command.menu_line << '\n';
        }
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
    // --password-fd gives the master password at the start; the passwords
    // of the commands are typed.
    console.passwords = nullptr;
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
        case Step::NoSuchKey:
        case Step::Refused:
        case Step::Cancelled:
            break;
        case Step::Quit:
            return EXIT_OK;
        case Step::NoTerminal:
            return report_no_terminal(console);
        }
    }
}

Console system_console(std::chrono::seconds clipboard_lifetime, ClipboardChoice clipboard_choice) {
    // One source of keys for words and passwords alike, for the whole run.
    static TypedKeys keys(real_system());
    static TerminalLines lines(keys, std::cout, real_system());
    static std::istream terminal_words(&lines);
    if (input_is_terminal()) {
        return Console{terminal_words, std::cout, real_system(), keys, clipboard_lifetime, &lines, clipboard_choice};
    }
    return Console{std::cin, std::cout, real_system(), keys, clipboard_lifetime, nullptr, clipboard_choice};
}

namespace {

// A one-shot command's console: standard output for what was asked for,
// standard error for everything else, questions answered at the terminal
// whatever standard input is.
Console one_shot_console(std::chrono::seconds clipboard_lifetime, ClipboardChoice clipboard_choice) {
    static TypedKeys keys(real_system());
    static TerminalLines lines(keys, std::cerr, real_system());
    static std::istream terminal_words(&lines);
    Console console{terminal_words, std::cerr, real_system(), keys, clipboard_lifetime, &lines, clipboard_choice};
    console.data = &std::cout;
    console.data_on_screen = output_is_terminal();
    return console;
}

PasswordLines lines_of(int descriptor) {
    return PasswordLines{[descriptor] { return read_descriptor_byte(descriptor); },
                         descriptor == 0 ? "standard input" : "file descriptor " + std::to_string(descriptor)};
}

int run_program(const Options& options, Console& console) {
    OpenVault vault;
    vault.path = vault_path(options, std::getenv("VARDEKO_VAULT"));
    vault.announce_path = std::filesystem::path(vault.path).lexically_normal() != DATABASE_FILE_NAME;
    std::optional<PasswordLines> master;
    if (options.password_fd) {
        master = lines_of(*options.password_fd);
    }
    if (options.command.empty()) {
        console.passwords = master ? &*master : nullptr;
        return run_console(console, vault);
    }
    std::optional<PasswordLines> new_passwords;
    if (!input_is_terminal()) {
        new_passwords = lines_of(0);
    }
    const OneShot request{options.command, options.yes, master ? &*master : nullptr,
                          new_passwords ? &*new_passwords : nullptr};
    return run_one_shot(console, vault, request);
}

}  // namespace

int run_console(const std::vector<std::string>& arguments) {
    Options options;
    if (const std::optional<int> answered = answer_arguments(arguments, std::cout, std::cerr, options)) {
        return *answered;
    }
    protect_process();
    prepare_process();
    Console console = options.command.empty() ? system_console(options.clipboard_lifetime, options.clipboard_choice)
                                              : one_shot_console(options.clipboard_lifetime, options.clipboard_choice);
    if (!crypto::initialise()) {
        const char* const version = crypto::library_version();
        say(console, std::string("vardeko needs libgcrypt ") + crypto::MINIMUM_LIBRARY_VERSION +
                         " or later; this system has " + (version != nullptr ? version : "an unknown version"));
        return EXIT_VAULT_UNUSABLE;
    }
    // A vault larger than the memory vardeko may use: the holds above have
    // given the terminal back by the time this is caught.
    try {
        return run_program(options, console);
    } catch (const std::bad_alloc&) {
        say(console, "vardeko ran out of memory; nothing was saved");
        return EXIT_OUT_OF_MEMORY;
    }
}

}  // namespace vardeko
