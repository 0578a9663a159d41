#include "console/line_editor.h"

#include <algorithm>

#include "console/line_edit.h"
#include "console/screen_columns.h"
#include "platform/terminal.h"

namespace vardeko {

TypedKeys::Key TypedKeys::next() {
    if (!fresh_only_ && !set_aside_.empty()) {
        const Key key = set_aside_.front();
        set_aside_.pop_front();
        return key;
    }
    return {read_system_key(), false};
}

void TypedKeys::lock_when_idle(std::chrono::seconds limit, std::function<int()> locked) {
    idle_limit_ = limit;
    locked_ = std::move(locked);
    last_key_ = system_.now();
}

int TypedKeys::read_system_key() {
    if (left_) {
        return KEY_NONE;
    }
    if (idle_limit_.count() > 0 && !locking_) {
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(last_key_ + idle_limit_ - system_.now());
            if (left.count() > 0 && system_.wait_for_key(left)) {
                break;
            }
            if (system_.now() < last_key_ + idle_limit_) {
                continue;
            }
            locking_ = true;
            const int code = locked_();
            locking_ = false;
            left_ = code == KEY_NONE;
            last_key_ = system_.now();
            return code;
        }
    }
    const int code = system_.read_key();
    last_key_ = system_.now();
    return code;
}

bool TypedKeys::waiting() const {
    return (!fresh_only_ && !set_aside_.empty()) || system_.key_waiting();
}

void TypedKeys::set_aside_waiting(bool hidden) {
    while (system_.key_waiting()) {
        const int code = read_system_key();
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

namespace {

// The bytes of the UTF-8 character that `lead` starts; 0 when no well-formed
// character starts with it (a continuation byte, an overlong lead, one
// beyond U+10FFFF).
std::size_t utf8_length(unsigned char lead) {
    if (lead >= 0xc2 && lead <= 0xdf) {
        return 2;
    }
    if (lead >= 0xe0 && lead <= 0xef) {
        return 3;
    }
    if (lead >= 0xf0 && lead <= 0xf4) {
        return 4;
    }
    return 0;
}

// Whether `code` can be the next byte of the character begun in `partial`:
// the second byte's range shuts out overlong forms, surrogates and what
// lies beyond U+10FFFF.
bool continues(const Secret& partial, int code) {
    if (code < 0x80 || code > 0xbf) {
        return false;
    }
    if (partial.size() > 1) {
        return true;
    }
    switch (static_cast<unsigned char>(partial[0])) {
    case 0xe0:
        return code >= 0xa0;
    case 0xed:
        return code <= 0x9f;
    case 0xf0:
        return code >= 0x90;
    case 0xf4:
        return code <= 0x8f;
    default:
        return true;
    }
}

}  // namespace

void add_utf8_password_key(Secret& password, Secret& partial, int code, bool& left_out) {
    if (!partial.empty() && !continues(partial, code)) {
        drop_partial_character(partial, left_out);
    }
    if (partial.empty()) {
        if (code < 0x80) {
            add_password_key(password, code, left_out);
            return;
        }
        if (utf8_length(static_cast<unsigned char>(code)) == 0) {
            left_out = true;
            return;
        }
        partial.reserve(SECRET_RESERVE);
    }
    partial.push_back(static_cast<char>(code));
    if (partial.size() < utf8_length(static_cast<unsigned char>(partial[0]))) {
        return;
    }
    // U+0080 to U+009F are controls, as the bytes below 0x20 are.
    if (static_cast<unsigned char>(partial[0]) == 0xc2 && static_cast<unsigned char>(partial[1]) < 0xa0) {
        left_out = true;
    } else {
        password.append(partial);
    }
    partial.clear();
}

void drop_partial_character(Secret& partial, bool& left_out) {
    if (!partial.empty()) {
        partial.clear();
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
