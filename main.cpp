#include <string>
#include <vector>

#include "console/program.h"
#include "platform/clipboard.h"
#include "platform/process.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = vardeko::program_arguments(argc, argv);
    // vardeko started by itself to clear the clipboard later: no dialogue.
    if (!arguments.empty() && arguments[0] == vardeko::CLEARER_ARGUMENT) {
        // It reads the clipboard, the password perhaps, to compare.
        vardeko::protect_process();
        return vardeko::run_clipboard_clearer(arguments);
    }
    return vardeko::run_console(arguments);
}
