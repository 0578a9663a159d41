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

// The clipboard that a copy under `choice` goes to now. Looks for the
// tools but runs none, so that a password can be known to have somewhere
// to go before it is made.
ClipboardFound find_clipboard(ClipboardChoice choice);

// The desktop's clipboard. A failure's words never hold the text.
Result copy_to_clipboard(std::string_view text, std::chrono::milliseconds patience = CLIPBOARD_PATIENCE);

// The terminal's clipboard, through standard output. The terminal gives no
// answer: success means only that the sequence was written.
Result copy_to_terminal_clipboard(std::string_view text);

// The argument that starts vardeko as the process that clears the clipboard
// later; not one for users.
inline constexpr std::string_view CLEARER_ARGUMENT = "--clear-clipboard";

// Arranges for the clipboard to be emptied `delay` from now if it still
// holds what the last successful copy put there (`text`), in a process of
// its own that outlives vardeko and holds no more of the text than it needs
// to compare. The terminal's clipboard cannot be read back: it is emptied
// whatever it holds then. A clearing arranged before by this process is
// called off. Fails, with the reason, when it could not be arranged.
Result clear_clipboard_later(std::string_view text, std::chrono::seconds delay);

// The clearing process's work; `arguments` as clear_clipboard_later started
// it with (after the program's name). Prints nothing but, for the
// terminal's clipboard, the sequence that empties it.
int run_clipboard_clearer(const std::vector<std::string>& arguments);

}  // namespace vardeko
