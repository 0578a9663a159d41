#pragma once

// One command from the program's arguments: unlock, do it, save at once
// when it changed the vault, exit with a status that says how it went.

#include <string>
#include <vector>

#include "console/console.h"
#include "console/open_vault.h"
#include "console/outcome.h"

namespace vardeko {

struct OneShot {
    // The command's word and its arguments, checked against its entry.
    std::vector<std::string> words;
    bool answer_yes = false;
    // Where the master password comes from; null: typed at the terminal.
    PasswordLines* master_password = nullptr;
    // Where a new password comes from (set); null: typed at the terminal.
    PasswordLines* new_passwords = nullptr;
    // A running session of the vault may open it (not --no-session).
    bool use_session = false;
    // --vault named the vault: lock and status speak to its session alone.
    bool vault_named = false;
};

// The exit status. The console's mode is one-shot already
// (run_as_one_shot): prompts and messages go to console.out, what was asked
// for to its standard output.
int run_one_shot(Console& console, OpenVault& vault, const OneShot& request);

}  // namespace vardeko
