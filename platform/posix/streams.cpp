// Which of the standard streams are terminals, and how text goes through
// them.

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/native_system.h"
#include "platform/posix/common.h"
#include "platform/posix/programs.h"

namespace vardeko {

bool NativeSystem::input_is_terminal() {
    return isatty(STDIN_FILENO) != 0;
}

bool NativeSystem::output_is_terminal() {
    return isatty(STDOUT_FILENO) != 0;
}

bool NativeSystem::descriptor_open(int descriptor) {
    // The program file that vardeko holds open itself takes the lowest free
    // number at its start, which was no descriptor given to it.
    return !posix::closed_at_start(descriptor) && descriptor != posix::own_program_descriptor() &&
           fcntl(descriptor, F_GETFD) != -1;
}

bool NativeSystem::is_keyboard(int descriptor) {
    // tcgetsid answers only for the process's controlling terminal, where
    // the keys come from: another terminal given as the descriptor is read
    // as lines.
    return isatty(descriptor) != 0 && tcgetsid(descriptor) != -1;
}

// Terminals here take UTF-8 as it is written: nothing to set.
void NativeSystem::show_output_as_utf8() {}

void NativeSystem::restore_output() {}

}  // namespace vardeko
