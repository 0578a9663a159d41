#pragma once

#include "console/console.h"

namespace vardeko {

// Asks for a login key and a new password, and files it.
Step run_set(Console& console, OpenVault& vault);

// Asks before it replaces the master password with a new one.
Step run_reset(Console& console, OpenVault& vault);

// Chooses the sealed format for the next save.
Step run_seal(Console& console, OpenVault& vault);

// Chooses the legacy format for the next save, after a question.
Step run_unseal(Console& console, OpenVault& vault);

}  // namespace vardeko
