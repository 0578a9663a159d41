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

// A failure's words never hold the text.
Result copy_to_clipboard(std::string_view text, std::chrono::milliseconds patience = CLIPBOARD_PATIENCE);

// The argument that starts vardeko as the process that clears the clipboard
// later; not one for users.
inline constexpr std::string_view CLEARER_ARGUMENT = "--clear-clipboard";

// Arranges for the clipboard to be emptied `delay` from now if it still
// holds what the last successful copy_to_clipboard put there (`text`), in a
// process of its own that outlives vardeko and holds no more of the text
// than it needs to compare. A clearing arranged before by this process is
// called off. Fails, with the reason, when it could not be arranged.
Result clear_clipboard_later(std::string_view text, std::chrono::seconds delay);

// The clearing process's work; `arguments` as clear_clipboard_later started
// it with (after the program's name). Prints nothing.
int run_clipboard_clearer(const std::vector<std::string>& arguments);

}  // namespace vardeko
