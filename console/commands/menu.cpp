/*
 * Prints the menu on the console and goes on.
 */
#include "console/commands/commands.h"

namespace vardeko {

Step run_menu(Console& console, OpenVault&) {
    print_menu(console.out);
    return Step::Continue;
}

}  // namespace vardeko
