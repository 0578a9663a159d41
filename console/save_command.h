#pragma once

#include "console/console.h"

namespace vardeko {

// Writes the vault. When another run has saved the file since this one
// last read or wrote it, that run's entries are kept; a file this run can
// no longer open is overwritten only when the user says so.
Step save_vault(Console& console, OpenVault& vault);

}  // namespace vardeko
