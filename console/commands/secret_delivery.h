#pragma once

// The one way a secret leaves the vault for the user: onto the clipboard,
// to standard output, or onto a screen after a question, as the command and
// the run's mode say.

#include <string>
#include <string_view>

#include "console/console.h"
#include "console/outcome.h"

namespace vardeko {

// Where a command sends its secret.
enum class SecretRoute {
    // The clipboard, in every mode (get, gen).
    Clipboard,
    // The clipboard in the dialogue, where what was asked for goes from the
    // arguments (history KEY N, totp).
    ClipboardInDialogue,
    // Where what was asked for goes, the dialogue's screen included (show).
    Output,
};

struct SecretDelivery {
    SecretRoute route;
    // Names the secret in what is said: "Password <bank>".
    std::string what;
    // Said once a clipboard took it; empty: `what` copied to clipboard.
    std::string copied = {};
    // Asked before the secret shows on a screen, where it can be read over
    // a shoulder or stay in the scrollback; empty: it shows without one (a
    // one-time code, which holds for seconds).
    std::string question = {};
    // Said when the question is answered other than yes.
    std::string not_shown = {};
    // How it shows on a screen; null: as visible_text shows it. A pipe or a
    // file gets its bytes as they are.
    std::string (*on_screen)(std::string_view) = nullptr;
    // A line end after it, on a pipe or a file too; false for bytes that
    // must arrive as they are (a file kept in an entry).
    bool line_end = true;
};

// Delivers `value` as `how` says for this run's mode, and says what came of
// it. Continue, also when the question was answered no; NotDoneHere when
// no clipboard took it (said why).
Step deliver_secret(Console& console, std::string_view value, const SecretDelivery& how);

}  // namespace vardeko
