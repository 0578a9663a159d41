#include "console/commands/commands.h"

namespace vardeko {

// What a newcomer types first: the menu.
Step run_help(Console& console, OpenVault& vault) {
    return run_menu(console, vault);
}

}  // namespace vardeko
