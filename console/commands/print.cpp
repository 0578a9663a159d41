#include "console/commands/commands.h"

namespace vardeko {

Step run_print(Console& console, OpenVault& vault) {
    print_keys(data_out(console), vault.database);
    return Step::Continue;
}

}  // namespace vardeko
