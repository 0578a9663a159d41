#include "console/console.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <new>
#include <span>
#include <string_view>

#include "console/command_line.h"
#include "console/commands/commands.h"
#include "console/one_shot.h"
#include "console/password.h"
#include "console/start_up.h"
#include "console/visible_text.h"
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
    // Not kept for Up either: a word that is no command is as likely a
    // password typed at the wrong prompt.
    console.ahead.command_words.clear();
    if (word.hidden) {
        // Keys typed while a password prompt showed none: a password, perhaps.
        say(console, "Invalid command (typed while typing did not show, so it is not shown)");
    } else {
        say(console, "Invalid command: " + word.text);
    }
    return Step::Continue;
}

std::vector<std::string> split_words(std::string_view line) {
    std::vector<std::string> words;
    std::size_t at = 0;
    for (;;) {
        at = line.find_first_not_of(" \t", at);
        if (at == std::string_view::npos) {
            return words;
        }
        const std::size_t end = std::min(line.find_first_of(" \t", at), line.size());
        words.emplace_back(line.substr(at, end - at));
        at = end;
    }
}

std::string join_words(const auto& words) {
    std::string line;
    for (const std::string& word : words) {
        line += line.empty() ? "" : " ";
        line += word;
    }
    return line;
}

Completion complete_command(std::string_view word) {
    Completion completion;
    for (const Command& command : commands()) {
        if (command.word.starts_with(word)) {
            completion.candidates.emplace_back(command.word);
        }
    }
    completion.count = completion.candidates.size();
    completion.common = common_beginning(completion.candidates);
    return completion;
}

Completion complete_key(const Database* keys, std::string_view word) {
    Completion completion;
    if (keys == nullptr) {
        return completion;
    }
    const std::span<const Database::Slot> found = keys->with_prefix(word);
    completion.count = found.size();
    if (found.empty()) {
        return completion;
    }
    for (const Database::Slot& slot : found.first(std::min(found.size(), COMPLETION_LIST_LIMIT))) {
        // A key that cannot be shown as itself cannot be typed either, and
        // would draw on the screen as it is completed.
        if (shows_as_itself(key_of(slot))) {
            completion.candidates.emplace_back(key_of(slot));
        } else {
            --completion.count;
        }
    }
    if (found.size() <= COMPLETION_LIST_LIMIT) {
        completion.common = common_beginning(completion.candidates);
        return completion;
    }
    // In key order what the first and the last begin with, all do.
    completion.common = common_beginning({std::string(key_of(found.front())), std::string(key_of(found.back()))});
    while (!shows_as_itself(completion.common)) {
        completion.common.pop_back();
    }
    return completion;
}

LineOptions options_for(Console& console, Asked asked) {
    LineOptions options;
    const Database* keys = console.completion_keys;
    if (asked == Asked::Command) {
        // The command's name, then the login key it asks for first.
        options.complete = [keys](std::string_view before, std::string_view word) {
            return split_words(before).empty() ? complete_command(word) : complete_key(keys, word);
        };
        options.recall = true;
    } else if (asked == Asked::Key) {
        options.complete = [keys](std::string_view, std::string_view word) { return complete_key(keys, word); };
    }
    return options;
}

// Words typed at the terminal's line editor: a line at a time, its words
// taken by this prompt and the ones after it.
Word edited_word(Console& console, const std::string& prompt, Asked asked) {
    TypedAhead& ahead = console.ahead;
    if (asked != Asked::Answer && !ahead.words.empty()) {
        std::string word = std::move(ahead.words.front());
        ahead.words.pop_front();
        // On a line of its own with its answer, as if typed there.
        console.out << prompt << (ahead.hidden ? "" : word) << std::endl;
        if (ahead.command_line && !ahead.hidden) {
            ahead.command_words.push_back(word);
        }
        return {WordEnd::Typed, std::move(word), ahead.hidden};
    }
    TypedKeys& keys = console.editor.keys();
    if (asked == Asked::Answer) {
        // Keys typed before the question showed wait for the prompts after it.
        keys.hold_back_waiting();
    }
    for (;;) {
        keys.fresh_only(asked == Asked::Answer);
        EditedLine line = console.editor.edit(prompt, options_for(console, asked));
        keys.fresh_only(false);
        switch (line.end) {
        case LineEnd::Cancel:
            return {WordEnd::Cancelled, "", false};
        case LineEnd::End:
            return {WordEnd::Ended, "", false};
        case LineEnd::Gone:
            return {WordEnd::Closed, "", false};
        case LineEnd::Enter:
            break;
        }
        std::vector<std::string> words = split_words(line.text);
        if (words.empty()) {
            continue;
        }
        if (asked == Asked::Answer) {
            return {WordEnd::Typed, std::move(words.front()), line.hidden};
        }
        ahead.words.assign(std::make_move_iterator(words.begin() + 1), std::make_move_iterator(words.end()));
        ahead.hidden = line.hidden;
        ahead.command_line = asked == Asked::Command;
        if (ahead.command_line) {
            ahead.command_words.assign(line.hidden ? 0 : 1, words.front());
        }
        return {WordEnd::Typed, std::move(words.front()), line.hidden};
    }
}

Word typed_word(Console& console, const std::string& prompt, Asked asked) {
    if (console.words_typed) {
        // The dialogue holds the keyboard for the whole run; a one-shot
        // command only while it asks.
        const KeyboardHold hold(console);
        return edited_word(console, prompt, asked);
    }
    console.out << prompt << std::flush;
    std::string word;
    if (!(console.in >> word)) {
        // A prompt left without its answer would run into the shell's.
        console.out << std::endl;
        return {WordEnd::Closed, "", false};
    }
    // A terminal sends these bytes only for Ctrl+C and Ctrl+D; from a pipe
    // they mean the same.
    if (word == "\x03") {
        return {WordEnd::Cancelled, "", false};
    }
    if (word == "\x04") {
        return {WordEnd::Ended, "", false};
    }
    return {WordEnd::Typed, std::move(word), false};
}

// The next argument, or the answer to a question, which only --yes or the
// user gives.
Word given_word(Console& console, GivenWords& given, const std::string& prompt, Asked asked) {
    if (asked != Asked::Answer && !given.words.empty()) {
        std::string word = std::move(given.words.front());
        given.words.pop_front();
        return {WordEnd::Typed, std::move(word), false};
    }
    if (asked == Asked::Answer && given.answer_yes) {
        // Shown with its answer, as if typed: the user sees what was said.
        say(console, prompt + "yes");
        return {WordEnd::Typed, "yes", false};
    }
    Word answer = typed_word(console, prompt, asked);
    if (answer.end != WordEnd::Typed) {
        given.unanswered = answer.end;
    } else if (asked == Asked::Answer && !is_yes(answer.text)) {
        given.declined = true;
    }
    return answer;
}

// After a command typed at the terminal: its line is recalled by Up, and
// words of it that no prompt took are said, not left for the next command.
void finish_command_line(Console& console) {
    TypedAhead& ahead = console.ahead;
    if (!ahead.words.empty()) {
        say(console, ahead.hidden ? "The rest of the line was not taken"
                                  : "Not taken from the line: " + join_words(ahead.words));
        ahead.words.clear();
    }
    if (!ahead.command_words.empty()) {
        console.editor.remember(join_words(ahead.command_words));
    }
    ahead.command_words.clear();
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
    console.out << visible_text(line) << std::endl;
}

bool is_yes(const std::string& answer) {
    return answer == "y" || answer == "yes";
}

Word read_word_or_end(Console& console, const std::string& prompt, Asked asked) {
    // A prompt may name a key or a file.
    const std::string shown = visible_text(prompt);
    if (console.given != nullptr) {
        return given_word(console, *console.given, shown, asked);
    }
    return typed_word(console, shown, asked);
}

std::optional<std::string> read_word(Console& console, const std::string& prompt, Asked asked) {
    Word word = read_word_or_end(console, prompt, asked);
    if (word.end != WordEnd::Typed) {
        // A question's asker says what its answer left undone.
        if (asked != Asked::Answer) {
            say_ended(console, word.end);
        }
        return std::nullopt;
    }
    return std::move(word.text);
}

void say_ended(Console& console, WordEnd end) {
    if (end == WordEnd::Cancelled || end == WordEnd::Ended) {
        say(console, "Cancelled; nothing was changed");
    }
}

void drop_typed_ahead(Console& console) {
    if (!console.ahead.words.empty()) {
        say(console, "The words typed after the command were not taken: a password is typed at its own prompt");
        console.ahead.words.clear();
    }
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

void print_keys(std::ostream& out, const Database& database, bool shown) {
    // Standard output on a terminal is line-buffered: a write per key is what
    // makes a long list slow, and so is any write that leaves part of a
    // buffer behind, which then goes out a line at a time. Pieces of exactly
    // 64 KiB, cut wherever they fall, go out whole, and keep a long list from
    // costing memory of its own.
    const std::size_t WRITE_SIZE = 64 * 1024;
    std::string lines;
    for (const auto& entry : database) {
        if (shown) {
            append_visible(lines, entry.key);
        } else {
            lines += entry.key;
        }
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
    if (console.words_typed) {
        session.emplace(console);
    }
    if (const std::optional<int> ended = start_up(console, vault)) {
        return *ended;
    }
    // --password-fd gives the master password at the start; the passwords
    // of the commands are typed.
    console.passwords = nullptr;
    console.completion_keys = &vault.database;
    print_menu(console.out);

    // After Ctrl+C or Ctrl+D with unsaved changes, a second one in a row
    // leaves.
    bool warned = false;
    for (;;) {
        const Word command = read_word_or_end(console, "Enter Command: ", Asked::Command);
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
        const Step step = run_command(console, command, vault);
        finish_command_line(console);
        switch (step) {
        case Step::Continue:
        case Step::NoSuchKey:
        case Step::Refused:
        case Step::Cancelled:
        case Step::Ended:
        case Step::NotDoneHere:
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
    static LineEditor editor(keys, std::cout, real_system());
    return Console{std::cin, std::cout, real_system(), editor, clipboard_lifetime,
                   real_system().input_is_terminal(), clipboard_choice};
}

namespace {

// A one-shot command's console: standard output for what was asked for,
// standard error for everything else, questions answered at the terminal
// whatever standard input is.
Console one_shot_console(std::chrono::seconds clipboard_lifetime, ClipboardChoice clipboard_choice) {
    static TypedKeys keys(real_system());
    static LineEditor editor(keys, std::cerr, real_system());
    Console console{std::cin, std::cerr, real_system(), editor, clipboard_lifetime, true, clipboard_choice};
    console.data = &std::cout;
    console.data_on_screen = real_system().output_is_terminal();
    return console;
}

PasswordLines lines_of(int descriptor) {
    return PasswordLines{[descriptor] { return real_system().read_descriptor_byte(descriptor); },
                         descriptor == 0 ? "standard input" : "file descriptor " + std::to_string(descriptor)};
}

int run_program(const Options& options, Console& console) {
    OpenVault vault;
    vault.path = vault_path(options, std::getenv("VARDEKO_VAULT"));
    vault.announce_path = std::filesystem::path(vault.path).lexically_normal() != DATABASE_FILE_NAME;
    std::optional<PasswordLines> master;
    // At the terminal the password is typed, masked, as without the option:
    // read as a line there it would echo nothing and take no Enter.
    if (options.password_fd && !real_system().is_keyboard(*options.password_fd)) {
        master = lines_of(*options.password_fd);
    }
    if (options.command.empty()) {
        console.passwords = master ? &*master : nullptr;
        return run_console(console, vault);
    }
    std::optional<PasswordLines> new_passwords;
    if (!real_system().input_is_terminal()) {
        new_passwords = lines_of(0);
        new_passwords->only_line = true;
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
