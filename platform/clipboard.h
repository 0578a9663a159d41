#pragma once

// The system clipboard, and the process that clears it later.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace vardeko {

// How long a clipboard tool may take before vardeko gives up on it.
inline constexpr std::chrono::milliseconds CLIPBOARD_PATIENCE{5000};

// Which clipboard a password is to go to.
enum class ClipboardChoice {
    // The desktop's; where there is none (or no tool for it) and standard
    // output is a terminal, the terminal's.
    Automatic,
    // The terminal's, also where a desktop's could be reached.
    Terminal,
    // The desktop's only.
    System,
};

enum class ClipboardKind { System, Terminal };

struct ClipboardFound {
    // A failure says why no clipboard can take a password.
    Result result;
    ClipboardKind kind = ClipboardKind::System;
};

// The argument that starts vardeko as the process that clears the clipboard
// later; not one for users.
inline constexpr std::string_view CLEARER_ARGUMENT = "--clear-clipboard";

// The clearing process's work; `arguments` as System::clear_clipboard_later
// started it with (after the program's name). Prints nothing but, for the
// terminal's clipboard, the sequence that empties it.
int run_clipboard_clearer(const std::vector<std::string>& arguments);

}  // namespace vardeko
