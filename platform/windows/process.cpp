#include "platform/process.h"

namespace vardeko {

void protect_process() {
    // Windows writes no core files of its own accord; crash dumps are the
    // user's choice in Windows Error Reporting.
}

// Windows has no signal dispositions to inherit, and a running program's
// file cannot be replaced.
void prepare_process() {}

}  // namespace vardeko
