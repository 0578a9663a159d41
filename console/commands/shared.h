#pragma once

// What more than one command does: asking for a key, filing a password
// under one.

#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/open_vault.h"
#include "console/outcome.h"
#include "console/prompts.h"

namespace vardeko {

// Asks for the login key of a stored entry. nullopt when there is none to
// act on, with the step the command ends with in `ended`: the user backed
// out, or the key does not exist (said).
std::optional<std::string> ask_stored_key(Console& console, const OpenVault& vault, const std::string& prompt,
                                          Step& ended);

// "1 entry", "2 entries".
std::string counted(std::size_t count, const std::string& one, const std::string& many);

// Whether keys and passwords in the vault may hold ':' and ','.
bool may_hold_separators(const OpenVault& vault);

// Whether a password may be filed under `key`: not when it holds a
// separator the legacy format cannot store (a sealed vault stores any),
// and after a question when it holds one already, as in set.
bool may_file_under(Console& console, const OpenVault& vault, const std::string& key);

// Asks for the login key a command is to file a password under, and
// checks it with may_file_under. nullopt: the command ends with nothing
// changed.
std::optional<std::string> ask_key_to_file(Console& console, const OpenVault& vault, const std::string& prompt);

}  // namespace vardeko
