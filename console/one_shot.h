#pragma once

// One command from the program's arguments: unlock, do it, save at once
// when it changed the vault, exit with a status that says how it went.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/open_vault.h"
#include "console/outcome.h"

namespace vardeko {

struct OneShotCommand {
    enum class Kind {
        // Changes nothing.
        Reads,
        // Changes entries; when nothing changed without a question answered
        // no, the command refused its words.
        ChangesEntries,
        // Changes the format; nothing changed means it was so already.
        ChangesFormat,
    };

    std::string_view word;
    // As --help shows them.
    std::string_view arguments;
    std::size_t least;
    std::size_t most;
    std::string_view help;
    // The dialogue's own command, taking the arguments at its prompts.
    Step (*run)(Console&, OpenVault&);
    Kind kind;
};

std::span<const OneShotCommand> one_shot_commands();

// Null when there is no such command.
const OneShotCommand* find_one_shot_command(std::string_view word);

struct OneShot {
    // The command's word and its arguments, checked against its entry.
    std::vector<std::string> words;
    bool answer_yes = false;
    // Where the master password comes from; null: typed at the terminal.
    PasswordLines* master_password = nullptr;
    // Where a new password comes from (set); null: typed at the terminal.
    PasswordLines* new_passwords = nullptr;
};

// The exit status. Prompts and messages go to console.out, what was asked
// for to console.data.
int run_one_shot(Console& console, OpenVault& vault, const OneShot& request);

}  // namespace vardeko
