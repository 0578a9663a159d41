/*
 * Ends the dialogue by returning Quit, without saving anything.
 */
#include "console/commands/commands.h"

namespace vardeko {

Step run_exit(Console&, OpenVault&) {
    return Step::Quit;
}

}  // namespace vardeko
