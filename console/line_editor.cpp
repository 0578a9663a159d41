/*
 * Feeds line prompts with keys and keeps what they share between lines. Keys come from the system
 * directly or through a queue of keys taken earlier, each carrying its hidden mark. A line is
 * edited by edit_line over the same key source and history, and remember adds to that history
 * afterwards.
 */
#include "console/line_editor.h"

#include <algorithm>

#include "console/line_edit.h"
#include "console/screen_columns.h"
#include "platform/terminal.h"

namespace vardeko {

TypedKeys::Key TypedKeys::next() {
    // Queued keys were typed before those still in the terminal, so they go first. Fresh-only mode
    // passes over the queue without emptying it.
    if (!fresh_only_ && !set_aside_.empty()) {
        const Key key = set_aside_.front();
        set_aside_.pop_front();
        return key;
    }
    return {system_.read_key(), false};
}

bool TypedKeys::waiting() const {
    return (!fresh_only_ && !set_aside_.empty()) || system_.key_waiting();
}

void TypedKeys::set_aside_waiting(bool hidden) {
    while (system_.key_waiting()) {
        const int code = system_.read_key();
        // No key came despite the wait report; stopping keeps KEY_NONE out of the queue.
        if (code == KEY_NONE) {
            return;
        }
        set_aside_.push_back({code, hidden});
    }
}

void add_password_key(Secret& password, int code, bool& left_out) {
    // Printable in the classic locale, whatever locale the process runs in.
    if (code >= 0x20 && code <= 0x7e) {
        password.push_back(static_cast<char>(code));
    } else if (code >= 0x80 && code <= 0xff) {
        // A character of another alphabet (ä, é): it cannot be stored.
        left_out = true;
    }
}

EditedLine LineEditor::edit(const std::string& prompt, const LineOptions& options) {
    return edit_line(keys_, out_, system_, prompt, options, history_);
}

void LineEditor::remember(std::string line, bool hidden) {
    // Only a repeat of the newest line is dropped; an older duplicate stays.
    if (hidden || line.empty() || (!history_.empty() && history_.back() == line)) {
        return;
    }
    history_.push_back(std::move(line));
}

std::string common_beginning(const std::vector<std::string>& candidates) {
    if (candidates.empty()) {
        return "";
    }
    std::string common = candidates.front();
    for (const std::string& candidate : candidates) {
        const auto differ = std::mismatch(common.begin(), common.end(), candidate.begin(), candidate.end());
        common.erase(differ.first, common.end());
    }
    // Not into the middle of a character.
    const std::string& first = candidates.front();
    // For "é" (C3 A9) and "è" (C3 A8) the shared C3 is half a character, so the result is empty.
    while (!common.empty() && common.size() < first.size() && is_continuation_byte(first[common.size()])) {
        common.pop_back();
    }
    return common;
}

}  // namespace vardeko
