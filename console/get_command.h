#pragma once

#include "console/console.h"

namespace vardeko {

// Asks for a login key and puts its password on the clipboard.
Step run_get(Console& console, OpenVault& vault);

}  // namespace vardeko
