// The dialogue: the banner, the start-up, the menu and the command loop.

#include "console/console.h"

#include <optional>

#include "console/commands/commands.h"
#include "console/idle_lock.h"
#include "console/password.h"
#include "console/prompts.h"
#include "console/start_up.h"
#include "console/visible_text.h"

namespace vardeko {

namespace {

Step run_command(Console& console, const Word& word, OpenVault& vault) {
    if (const Command* command = find_dialogue_command(word.text)) {
        return command->run(console, vault);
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

}  // namespace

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
    console.completion_keys = &vault.table.entries();
    // Left at the lock: the status to end with.
    std::optional<int> left_at_lock;
    if (console.lock_after.count() > 0) {
        console.editor.keys().lock_when_idle(console.lock_after, [&console, &vault, &left_at_lock] {
            return lock_dialogue(console, vault, left_at_lock);
        });
    }
    offer_conflict_copies(console, vault);
    print_menu(console.out);

    // After Ctrl+C or Ctrl+D with unsaved changes, a second one in a row
    // leaves.
    bool warned = false;
    for (;;) {
        const Word command = read_word_or_end(console, "Enter Command: ", Asked::Command);
        if (left_at_lock) {
            return *left_at_lock;
        }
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
        if (left_at_lock) {
            return *left_at_lock;
        }
        finish_command_line(console);
        switch (step) {
        case Step::Continue:
        case Step::NoSuchKey:
        case Step::Refused:
        case Step::Cancelled:
        case Step::Ended:
        case Step::NotDoneHere:
        case Step::FileUnusable:
        case Step::WrongOtherPassword:
        case Step::Findings:
        case Step::NotMerged:
            break;
        case Step::Quit:
            return EXIT_OK;
        case Step::NoTerminal:
            return report_no_terminal(console);
        }
    }
}

}  // namespace vardeko
