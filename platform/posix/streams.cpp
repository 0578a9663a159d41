// Which of the standard streams are terminals, and how text goes through
// them.

#include <termios.h>
#include <unistd.h>

#include "platform/native_system.h"

namespace vardeko {

bool NativeSystem::input_is_terminal() {
    return isatty(STDIN_FILENO) != 0;
}

bool NativeSystem::output_is_terminal() {
    return isatty(STDOUT_FILENO) != 0;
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
