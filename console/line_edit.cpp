// A line being edited at a prompt: keys that move and edit anywhere in it,
// as a shell's line editor does, and what of it the screen shows. A masked
// line moves among its stars the same way, but no key tells where its
// words are.

#include "console/line_edit.h"

#include <algorithm>

#include "console/line_text.h"
#include "console/line_screen.h"
#include "console/screen_columns.h"
#include "platform/terminal.h"

namespace vardeko {

namespace {

const char BELL = '\a';

// Keys that go into an echoed line: the printable ones and the bytes of
// UTF-8 characters.
bool is_text_key(int code) {
    return code >= 0x20 && code != 0x7f && code <= 0xff;
}

// Whether `bytes` are the start of a UTF-8 character whose other bytes are
// yet to come.
bool is_unfinished_character(std::string_view bytes) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    const std::size_t length = lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3
                               : lead >= 0xf0 && lead <= 0xf4                                ? 4
                                                                                              : 1;
    return bytes.size() < length && std::all_of(bytes.begin() + 1, bytes.end(), is_continuation_byte);
}

class Edit {
public:
    Edit(TypedKeys& keys, std::ostream& out, System& system, const std::string& prompt, const LineOptions& options)
        : keys_(keys), out_(out), system_(system), prompt_(prompt), options_(options) {
        line_.text.reserve(SECRET_RESERVE);
    }

    EditedLine run(const std::vector<std::string>& history);

private:
    TypedKeys& keys_;
    std::ostream& out_;
    System& system_;
    const std::string& prompt_;
    const LineOptions& options_;
    EditedLine line_;
    // The bytes typed so far of a UTF-8 character in a masked line.
    Secret partial_;
    std::string marks_;
    // The byte of the line the next key goes before.
    std::size_t cursor_ = 0;
    LineOnScreen screen_;
    // The first bytes of a character typed at the end of the line, echoed
    // once it is whole: a console reads each write on its own, and shows a
    // character written a byte at a time as a mark a byte (wine's does).
    std::string echo_waiting_;
    // The line needs drawing again once the keys waiting are taken.
    bool behind_ = false;
    bool last_was_tab_ = false;
    // Between the start and the end of a paste.
    bool pasting_ = false;
    // A masked paste went past its first line end: a password is one line,
    // so what follows is left out, and a new password with it refused.
    bool paste_past_line_ = false;
    // The line typed before Up recalled others, as it was typed.
    std::string draft_;
    std::string draft_marks_;
    std::size_t recalled_ = 0;

    std::string visible(std::size_t end) const {
        return shown_part(line_.text, marks_, end, options_.masked);
    }
    void draw();
    void insert(const TypedKeys::Key& key);
    void take_pasted(const TypedKeys::Key& key);
    void erase(std::size_t from, std::size_t to);
    void erase_before();
    void move_to(std::size_t at);
    std::size_t before(std::size_t at) const { return character_before(line_.text, at); }
    std::size_t after(std::size_t at) const { return character_after(line_.text, at); }
    std::size_t word_start(std::size_t at) const { return word_before(line_.text, at, options_.masked); }
    std::size_t word_end(std::size_t at) const { return word_after(line_.text, at, options_.masked); }
    void recall(bool up, const std::vector<std::string>& history);
    void complete();
    void list(const Completion& completion);
    EditedLine end_with(LineEnd end, std::string_view echo);
};

void Edit::draw() {
    // Drawn with the rest.
    echo_waiting_.clear();
    out_ << screen_.redraw(system_.screen_shape(), prompt_ + visible(line_.text.size()), prompt_ + visible(cursor_))
         << std::flush;
    behind_ = false;
}

void Edit::insert(const TypedKeys::Key& key) {
    if (options_.masked) {
        Secret added;
        if (options_.password_keys == PasswordKeys::Utf8) {
            add_utf8_password_key(added, partial_, key.code, line_.left_out);
        } else {
            add_password_key(added, key.code, line_.left_out);
        }
        line_.text.insert(cursor_, added);
        marks_.insert(cursor_, added.size(), MARK_SHOWN);
        cursor_ += added.size();
        behind_ = true;
        return;
    }
    const char byte = static_cast<char>(key.code);
    const bool at_end = cursor_ == line_.text.size();
    line_.text.insert(cursor_, 1, byte);
    marks_.insert(cursor_, 1, key.hidden ? MARK_UNSEEN : MARK_SHOWN);
    ++cursor_;
    if (key.hidden) {
        // Nothing of it shows, wherever it went.
        return;
    }
    if (at_end && screen_.cursor_at_end() && !behind_) {
        echo_waiting_ += byte;
        screen_.append(byte);
        if (!is_unfinished_character(echo_waiting_)) {
            out_ << echo_waiting_;
            echo_waiting_.clear();
        }
    } else {
        behind_ = true;
    }
}

// A paste is one edit: its line ends and tabs separate words, and only the
// Enter typed after it ends the line. Pasted as a password, the text ends
// at its first line end (a line copied with its end pastes as itself).
void Edit::take_pasted(const TypedKeys::Key& key) {
    if (options_.masked && key.code == KEY_ENTER) {
        paste_past_line_ = true;
    } else if (paste_past_line_) {
        line_.left_out = line_.left_out || is_text_key(key.code);
    } else if (key.code == KEY_ENTER || key.code == KEY_TAB) {
        if (!options_.masked && (cursor_ == 0 || !is_separator(line_.text[cursor_ - 1]))) {
            insert({' ', key.hidden});
        }
    } else if (is_text_key(key.code)) {
        insert(key);
    }
}

void Edit::erase(std::size_t from, std::size_t to) {
    line_.text.erase(from, to - from);
    marks_.erase(from, to - from);
    cursor_ = from;
    behind_ = true;
}

// Backspace: at the end of a line in step with the screen, only the
// character goes from the screen too.
void Edit::erase_before() {
    if (cursor_ == 0) {
        return;
    }
    const std::size_t from = before(cursor_);
    const bool in_step = !options_.masked && !behind_ && screen_.cursor_at_end() && cursor_ == line_.text.size();
    const bool shown = marks_[from] == MARK_SHOWN;
    const bool narrow = character_columns(line_.text, from) == 1;
    const std::size_t length = cursor_ - from;
    erase(from, cursor_);
    if (in_step && (!shown || narrow)) {
        behind_ = false;
        if (shown) {
            out_ << "\b \b";
            screen_.drop(length);
        }
    }
}

void Edit::move_to(std::size_t at) {
    if (at != cursor_) {
        cursor_ = at;
        behind_ = true;
    }
}

// Up and Down move through the remembered lines; past the last one is the
// line being typed, kept as it was, its marks too.
void Edit::recall(bool up, const std::vector<std::string>& history) {
    if (up ? recalled_ == 0 : recalled_ == history.size()) {
        out_ << BELL;
        return;
    }
    if (recalled_ == history.size()) {
        draft_.assign(line_.text.begin(), line_.text.end());
        draft_marks_ = marks_;
    }
    recalled_ = up ? recalled_ - 1 : recalled_ + 1;
    if (recalled_ == history.size()) {
        line_.text.assign(draft_);
        marks_ = draft_marks_;
    } else {
        line_.text.assign(history[recalled_]);
        marks_.assign(line_.text.size(), MARK_SHOWN);
    }
    cursor_ = line_.text.size();
    behind_ = true;
}

void Edit::complete() {
    const std::string_view text(line_.text);
    const std::size_t start = completed_word_start(text, cursor_);
    // What was typed unseen must not be shown by completing it.
    const std::size_t unseen = marks_.find(MARK_UNSEEN, start);
    if (unseen != std::string::npos && unseen < cursor_) {
        out_ << BELL;
        return;
    }
    const std::string_view word = text.substr(start, cursor_ - start);
    const Completion completion = options_.complete(text.substr(0, start), word);
    if (completion.count == 0) {
        out_ << BELL;
        return;
    }
    if (completion.common.size() > word.size() || completion.count == 1) {
        std::string added = completion.common;
        if (completion.count == 1 && completion.ends_word &&
            (cursor_ == text.size() || !is_separator(text[cursor_]))) {
            added += ' ';
        }
        line_.text.replace(start, cursor_ - start, added);
        marks_.replace(start, cursor_ - start, added.size(), MARK_SHOWN);
        cursor_ = start + added.size();
        behind_ = true;
        return;
    }
    if (last_was_tab_) {
        list(completion);
        return;
    }
    out_ << BELL;
}

// The candidates in columns under the line, then the prompt and the line
// again below them.
void Edit::list(const Completion& completion) {
    const ScreenShape shape = system_.screen_shape();
    const std::size_t screen_columns = shape.columns > 0 ? static_cast<std::size_t>(shape.columns) : 0;
    out_ << screen_.below(shape) << '\n' << completion_listing(completion, screen_columns);
    screen_.forget();
    draw();
}

EditedLine Edit::end_with(LineEnd end, std::string_view echo) {
    // What follows goes below the whole line, wherever the cursor stood.
    if (marks_.find(MARK_SHOWN, cursor_) != std::string::npos) {
        behind_ = true;
    }
    cursor_ = line_.text.size();
    if (behind_) {
        draw();
    }
    out_ << echo_waiting_ << echo << std::endl;
    line_.end = end;
    line_.hidden = marks_.find(MARK_UNSEEN) != std::string::npos;
    if (end != LineEnd::Enter) {
        line_.text.clear();
        line_.hidden = false;
    }
    return std::move(line_);
}

EditedLine Edit::run(const std::vector<std::string>& history) {
    out_ << prompt_ << std::flush;
    screen_.start(prompt_);
    recalled_ = history.size();
    for (;;) {
        const TypedKeys::Key key = keys_.next();
        const bool tab = key.code == KEY_TAB && options_.complete && !options_.masked && !pasting_;
        const std::size_t end = line_.text.size();
        if (key.code == KEY_NONE) {
            return end_with(LineEnd::Gone, "");
        }
        if (!is_text_key(key.code)) {
            drop_partial_character(partial_, line_.left_out);
        }
        if (pasting_ && key.code != KEY_PASTE_END) {
            take_pasted(key);
        } else {
            switch (key.code) {
            case KEY_ENTER:
                return end_with(LineEnd::Enter, "");
            case KEY_CANCEL:
                return end_with(LineEnd::Cancel, options_.masked ? "" : "^C");
            case KEY_END:
                // On an empty line the end of input, as in a shell; else
                // Delete.
                if (end == 0) {
                    return end_with(LineEnd::End, "");
                }
                erase(cursor_, after(cursor_));
                break;
            case KEY_DELETE:
                erase(cursor_, after(cursor_));
                break;
            case KEY_BACKSPACE:
                erase_before();
                break;
            case KEY_ERASE_LINE:
                erase(0, cursor_);
                break;
            case KEY_ESCAPE:
                // The Windows console's Esc: the whole line goes, wherever
                // the cursor stood.
                erase(0, end);
                break;
            case KEY_ERASE_WORD:
                erase(word_start(cursor_), cursor_);
                break;
            case KEY_ERASE_TO_END:
                erase(cursor_, end);
                break;
            case KEY_LEFT:
                move_to(before(cursor_));
                break;
            case KEY_RIGHT:
                move_to(after(cursor_));
                break;
            case KEY_HOME:
            case KEY_CTRL_A:
                move_to(0);
                break;
            case KEY_LINE_END:
            case KEY_CTRL_E:
                move_to(end);
                break;
            case KEY_WORD_LEFT:
                move_to(word_start(cursor_));
                break;
            case KEY_WORD_RIGHT:
                move_to(word_end(cursor_));
                break;
            case KEY_PASTE_START:
                pasting_ = true;
                paste_past_line_ = false;
                break;
            case KEY_PASTE_END:
                pasting_ = false;
                break;
            case KEY_SUSPEND:
                system_.suspend();
                break;
            case KEY_RESUMED:
                // The shell has written its lines since: the cursor stands at
                // the start of a fresh one.
                screen_.forget();
                behind_ = true;
                break;
            case KEY_UP:
            case KEY_DOWN:
                if (options_.recall && !options_.masked) {
                    recall(key.code == KEY_UP, history);
                }
                break;
            default:
                if (tab) {
                    complete();
                } else if (key.code == KEY_TAB && !options_.masked) {
                    insert({' ', key.hidden});
                } else if (is_text_key(key.code)) {
                    insert(key);
                }
                break;
            }
        }
        last_was_tab_ = tab;
        // Every key taken shows on a masked line, even one that changed
        // nothing.
        behind_ = behind_ || options_.masked;
        if (!keys_.waiting()) {
            if (behind_) {
                draw();
            } else {
                out_ << std::flush;
            }
        }
    }
}

}  // namespace

EditedLine edit_line(TypedKeys& keys, std::ostream& out, System& system, const std::string& prompt,
                     const LineOptions& options, const std::vector<std::string>& history) {
    Edit edit(keys, out, system, prompt, options);
    return edit.run(history);
}

}  // namespace vardeko
