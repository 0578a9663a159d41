#include "platform/process.h"

#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/resource.h>

#include "platform/posix/programs.h"

namespace vardeko {

namespace posix {
void watch_children();
}  // namespace posix

void prepare_process() {
    posix::watch_children();
    posix::hold_own_program();
}

void protect_process() {
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
#ifdef __linux__
    // Also keeps other processes of the same user from attaching to read
    // the vault out of memory.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

}  // namespace vardeko
