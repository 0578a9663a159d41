/*
 * Turns single key presses into lines of text and echoes them itself. TypedKeys hands out keys,
 * those set aside first; TerminalLines takes them in edit_line, which fills line_ until Enter,
 * Ctrl+C or Ctrl+D, and underflow then lends that buffer to the stream reading from it. Each key
 * carries a mark telling whether it was typed unseen, and such a key enters the line but is not
 * written to the screen.
 */
#include "console/typed_input.h"

#include "platform/terminal.h"

namespace vardeko {

namespace {

bool is_continuation_byte(char byte) {
    return (static_cast<unsigned char>(byte) & 0xc0) == 0x80;
}

// Keys that go into a word: the printable ones, bytes of UTF-8 characters
// and the tab (which separates words).
bool is_word_key(int code) {
    return code == '\t' || (code >= 0x20 && code != 0x7f && code <= 0xff);
}

const char SHOWN = 's';
const char UNSEEN = 'u';

}  // namespace

TypedKeys::Key TypedKeys::next() {
    // Keys set aside were typed before those still waiting in the system, so they go first to keep
    // the typing order.
    if (!set_aside_.empty()) {
        const Key key = set_aside_.front();
        set_aside_.pop_front();
        return key;
    }
    return {system_.read_key(), false};
}

bool TypedKeys::waiting() const {
    return !set_aside_.empty() || system_.key_waiting();
}

void TypedKeys::hide_waiting() {
    while (system_.key_waiting()) {
        const int code = system_.read_key();
        // No key came although one was waiting: nothing is queued for it, so the next direct read
        // has to report it.
        if (code == KEY_NONE) {
            return;
        }
        set_aside_.push_back({code, true});
    }
}

TerminalLines::int_type TerminalLines::underflow() {
    if (gptr() < egptr()) {
        return traits_type::to_int_type(*gptr());
    }
    if (!edit_line()) {
        return traits_type::eof();
    }
    // The stream reads straight from line_, so line_ may change only once every character is
    // consumed, which the first test ensures. A finished line holds at least its newline, so
    // reading the first character is valid.
    setg(line_.data(), line_.data(), line_.data() + line_.size());
    return traits_type::to_int_type(*gptr());
}

bool TerminalLines::edit_line() {
    line_.clear();
    // One mark a byte: shown on the screen or typed unseen.
    std::string marks;
    hidden_ = false;
    // Whatever was typed so far is dropped: the reader gets the mark alone on its line, never
    // mixed with half a word.
    const auto end_with = [this](char mark) {
        line_.assign(1, mark);
        line_.push_back('\n');
        hidden_ = false;
    };
    for (;;) {
        const TypedKeys::Key key = keys_.next();
        switch (key.code) {
        case KEY_NONE:
            return false;
        case KEY_ENTER:
            out_ << std::endl;
            line_ += '\n';
            return true;
        case KEY_CANCEL:
            out_ << "^C" << std::endl;
            end_with(CANCEL_WORD[0]);
            return true;
        case KEY_END:
            if (line_.empty()) {
                out_ << std::endl;
                end_with(END_WORD[0]);
                return true;
            }
            break;
        case KEY_BACKSPACE: {
            bool shown = false;
            // Removes one whole UTF-8 character: for the bytes c3 a9 it drops a9, a continuation
            // byte, goes on to c3 and stops there. The marks shrink in step, and the first byte's
            // mark decides whether the screen has anything to erase.
            while (!line_.empty()) {
                const char removed = line_.back();
                shown = marks.back() == SHOWN;
                line_.pop_back();
                marks.pop_back();
                if (!is_continuation_byte(removed)) {
                    break;
                }
            }
            if (shown) {
                out_ << "\b \b";
            }
            break;
        }
        case KEY_SUSPEND:
            system_.suspend();
            break;
        case KEY_RESUMED: {
            // The shell has written its lines since: the cursor stands at
            // the start of a fresh one.
            std::string shown;
            for (std::size_t i = 0; i < line_.size(); ++i) {
                if (marks[i] == SHOWN) {
                    shown += line_[i];
                }
            }
            out_ << prompt_ << shown;
            break;
        }
        default:
            if (!is_word_key(key.code)) {
                break;
            }
            // The check above keeps the code within one byte, so the cast loses nothing. line_ and
            // marks must grow together, since backspace and the redraw pair them by index.
            line_ += static_cast<char>(key.code);
            marks += key.hidden ? UNSEEN : SHOWN;
            if (key.hidden) {
                hidden_ = true;
            } else {
                out_ << static_cast<char>(key.code);
            }
            break;
        }
        // A paste is echoed in one write once its keys are all in.
        if (!keys_.waiting()) {
            out_ << std::flush;
        }
    }
}

}  // namespace vardeko
