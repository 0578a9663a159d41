#pragma once

#include <optional>

#include "console/console.h"
#include "console/open_vault.h"

namespace vardeko {

// Unlocks the vault file, or has a first master password chosen when there
// is none (unless not `may_create`: a one-shot command needs a vault).
// nullopt: go on to the commands; otherwise the exit status.
std::optional<int> start_up(Console& console, OpenVault& vault, bool may_create = true);

// Says so, naming it and why, when the folder that a new vault at
// `vault.path` would be written in cannot be used; true then.
bool refuse_missing_folder(Console& console, const OpenVault& vault);

// Says that passwords cannot be read here; the exit status for it.
int report_no_terminal(Console& console);

}  // namespace vardeko
