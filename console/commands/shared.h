#pragma once

// What more than one command does: filing a password under a key, and
// copying one to the clipboard.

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

// Puts a stored password on the clipboard and says what came of it, as get
// does. False when no clipboard took it.
bool copy_password(Console& console, const std::string& key, std::string_view password);
// The same for any value, named in the lines said as `what` ("Password
// <bank>").
bool copy_value(Console& console, const std::string& what, std::string_view value);
// The same, saying `copied` once a clipboard took it ("Code for <bank>
// copied; valid for 17 more seconds").
bool copy_value(Console& console, const std::string& what, std::string_view value, const std::string& copied);

}  // namespace vardeko
