#include <string>
#include <vector>

#include "console/program.h"
#include "console/session.h"
#include "platform/clipboard.h"
#include "platform/process.h"

int main(int argc, char** argv) {
    vardeko::fill_closed_standard_descriptors();
    const std::vector<std::string> arguments = vardeko::program_arguments(argc, argv);
    // vardeko started by itself to clear the clipboard later: no dialogue.
    if (!arguments.empty() && arguments[0] == vardeko::CLEARER_ARGUMENT) {
        // It reads the clipboard, the password perhaps, to compare.
        vardeko::protect_process();
        return vardeko::run_clipboard_clearer(arguments);
    }
    // vardeko started by unlock to hold the vault: no dialogue either.
    if (arguments.size() == 1 && arguments[0] == vardeko::SESSION_ARGUMENT) {
        vardeko::protect_process();
        return vardeko::run_session();
    }
    return vardeko::run_console(arguments);
}
