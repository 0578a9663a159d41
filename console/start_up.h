#pragma once

#include <optional>

#include "console/console.h"

namespace vardeko {

// Unlocks the vault file, or has a first master password chosen when there
// is none. nullopt: go on to the command loop; otherwise the exit status.
std::optional<int> start_up(Console& console, OpenVault& vault);

// Says that passwords cannot be read here; the exit status for it.
int report_no_terminal(Console& console);

}  // namespace vardeko
