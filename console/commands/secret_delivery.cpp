/*
 * Tries the ways out in a fixed order: the clipboard when the route calls for it, then plain bytes
 * when the output is not shown on a screen, and last the screen, after a question if there is one.
 * Only a failed copy to the clipboard gives NotDoneHere.
 */
#include "console/commands/secret_delivery.h"

#include "console/prompts.h"
#include "console/visible_text.h"

namespace vardeko {

namespace {

bool copy_to_clipboard(Console& console, const std::string& what, std::string_view value, const std::string& copied) {
    const ClipboardFound found = console.system.find_clipboard(console.clipboard_choice);
    // When no clipboard was found, that failure is reported as it is and no copy is tried.
    const Result result = found.result.ok() ? console.system.copy_to_clipboard(value, found.kind) : found.result;
    if (!result.ok()) {
        say(console, what + " was not copied: " + result.problem);
        return false;
    }
    // The console keeps its own copy of the secret only when lock_after is above zero.
    if (console.lock_after.count() > 0) {
        console.copied = value;
    }
    if (found.kind == ClipboardKind::Terminal) {
        // The terminal never answers: whether it took the password is for the
        // user to see.
        say(console, what + " sent to the terminal's clipboard (OSC 52); the terminal must allow it");
    } else {
        say(console, copied);
    }
    // Comes after the copy succeeded, so a failure here is told to the user but the secret still
    // counts as delivered.
    const Result clearing = console.system.clear_clipboard_later(value, console.clipboard_lifetime);
    if (clearing.ok()) {
        const auto seconds = console.clipboard_lifetime.count();
        say(console, "The clipboard will be cleared in " + std::to_string(seconds) +
                         (seconds == 1 ? " second" : " seconds"));
    } else {
        say(console, "The clipboard will not be cleared: " + clearing.problem);
    }
    return true;
}

// Outside the dialogue, ClipboardInDialogue is treated like Output.
bool goes_to_clipboard(const Console& console, SecretRoute route) {
    return route == SecretRoute::Clipboard || (route == SecretRoute::ClipboardInDialogue && in_dialogue(console));
}

}  // namespace

Step deliver_secret(Console& console, std::string_view value, const SecretDelivery& how) {
    if (goes_to_clipboard(console, how.route)) {
        return copy_to_clipboard(console, how.what, value, how.copied.empty() ? how.what + " copied to clipboard" : how.copied)
                   ? Step::Continue
                   : Step::NotDoneHere;
    }
    std::ostream& out = data_out(console);
    if (!data_is_shown(console)) {
        // Written by length and without visible_text, so zero bytes and control characters arrive
        // unchanged.
        out.write(value.data(), static_cast<std::streamsize>(value.size()));
        if (how.line_end) {
            out << '\n';
        }
        out << std::flush;
        return Step::Continue;
    }
    if (!how.question.empty()) {
        const std::optional<std::string> answer = read_answer(console, how.question);
        // A missing answer counts as a no, and neither is a failure of the command.
        if (!answer || !is_yes(*answer)) {
            say(console, how.not_shown);
            return Step::Continue;
        }
    }
    out << (how.on_screen != nullptr ? how.on_screen(value) : visible_text(value)) << '\n' << std::flush;
    return Step::Continue;
}

}  // namespace vardeko
