/*
 * Lists the login keys, telling print_keys whether a screen shows them.
 */
#include "console/commands/commands.h"

namespace vardeko {

Step run_print(Console& console, OpenVault& vault) {
    print_keys(data_out(console), vault.table.entries(), data_is_shown(console));
    return Step::Continue;
}

}  // namespace vardeko
