#pragma once

// The commands of the loop: one table for the menu, --help and dispatch,
// and one routine a command, run_<word>, each in a file named after it.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "console/console.h"

namespace vardeko {

struct Command {
    std::string_view word;
    // Empty for a command that the menu does not list (help).
    std::string_view menu_line;
    // What --help and the manual page say of it.
    std::string_view help;
    Step (*run)(Console&, OpenVault&);
};

// In the menu's order: the original seven first.
std::span<const Command> commands();

Step run_save(Console& console, OpenVault& vault);
Step run_get(Console& console, OpenVault& vault);
Step run_set(Console& console, OpenVault& vault);
Step run_print(Console& console, OpenVault& vault);
Step run_reset(Console& console, OpenVault& vault);
Step run_menu(Console& console, OpenVault& vault);
Step run_exit(Console& console, OpenVault& vault);
Step run_seal(Console& console, OpenVault& vault);
Step run_unseal(Console& console, OpenVault& vault);
Step run_delete(Console& console, OpenVault& vault);
Step run_rename(Console& console, OpenVault& vault);
Step run_find(Console& console, OpenVault& vault);
Step run_gen(Console& console, OpenVault& vault);
Step run_help(Console& console, OpenVault& vault);

// Whether a password may be filed under `key`: not when it holds a
// separator the legacy format cannot store (a sealed vault stores any),
// and after a question when it holds one already, as in set.
bool may_file_under(Console& console, const OpenVault& vault, const std::string& key);

// Asks for the login key a command is to file a password under, and
// checks it with may_file_under. nullopt: the command ends with nothing
// changed.
std::optional<std::string> ask_key_to_file(Console& console, const OpenVault& vault, const std::string& prompt);

// `length` symbols drawn uniformly from `alphabet` with the crypto
// library's strong generator.
Secret random_password(std::size_t length, std::string_view alphabet);

// Puts a stored password on the clipboard and says what came of it, as get
// does.
void copy_password(Console& console, const std::string& key, std::string_view password);

}  // namespace vardeko
