#include "console/commands/commands.h"

namespace vardeko {

Step run_print(Console& console, OpenVault& vault) {
    print_keys(console.out, vault.database);
    return Step::Continue;
}

}  // namespace vardeko
