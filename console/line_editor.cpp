#include "console/line_editor.h"

#include <algorithm>

#include "platform/terminal.h"

namespace vardeko {

namespace {

const std::string ERASE_LINE = "\x1b[2K\r";
const char BELL = '\a';

bool is_continuation_byte(char byte) {
    return (static_cast<unsigned char>(byte) & 0xc0) == 0x80;
}

// Keys that go into an echoed line: the printable ones and the bytes of
// UTF-8 characters.
bool is_text_key(int code) {
    return code >= 0x20 && code != 0x7f && code <= 0xff;
}

bool is_separator(char byte) {
    return byte == ' ' || byte == '\t';
}

std::size_t columns_of(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char byte) {
        return !is_continuation_byte(byte);
    }));
}

// One mark a byte of an echoed line.
const char SHOWN = 's';
const char UNSEEN = 'u';

// A line being edited and what of it is on the screen.
class Edit {
public:
    Edit(TypedKeys& keys, std::ostream& out, System& system, const std::string& prompt, const LineOptions& options)
        : keys_(keys), out_(out), system_(system), prompt_(prompt), options_(options) {
        line_.text.reserve(SECRET_RESERVE);
    }

    EditedLine run(std::vector<std::string>& history);

private:
    TypedKeys& keys_;
    std::ostream& out_;
    System& system_;
    const std::string& prompt_;
    const LineOptions& options_;
    EditedLine line_;
    std::string marks_;
    // Columns the prompt and the line take on the screen now.
    std::size_t on_screen_ = 0;
    // The line needs drawing again once the keys waiting are taken.
    bool behind_ = false;
    bool last_was_tab_ = false;

    std::string visible() const;
    void draw();
    void type(const TypedKeys::Key& key);
    void erase_one();
    void replace_with(std::string_view text);
    void complete();
    void list(const Completion& completion);
    EditedLine end_with(LineEnd end, std::string_view echo);
};

std::string Edit::visible() const {
    if (options_.masked) {
        return std::string(line_.text.size(), '*');
    }
    std::string shown;
    for (std::size_t i = 0; i < line_.text.size(); ++i) {
        if (marks_[i] == SHOWN) {
            shown += line_.text[i];
        }
    }
    return shown;
}

// The prompt and the line over what the screen held (`on_screen_` columns,
// wrapped over as many rows as the screen's width makes of them), in one
// write so that the line never flickers half drawn.
void Edit::draw() {
    const ScreenShape shape = system_.screen_shape();
    const std::string text = visible();
    const std::size_t width = columns_of(prompt_) + columns_of(text);
    std::string screen;
    if (!shape.escape_sequences) {
        // Blanks over what is left of the longer line before, then back.
        const std::size_t surplus = on_screen_ > width ? on_screen_ - width : 0;
        screen = "\r" + prompt_ + text + std::string(surplus, ' ') + std::string(surplus, '\b');
    } else {
        const std::size_t columns = shape.columns > 0 ? static_cast<std::size_t>(shape.columns) : 0;
        // A line that fills its last row exactly leaves the cursor on that
        // row, hence the - 1.
        const std::size_t rows_up = columns > 0 && on_screen_ > 0 ? (on_screen_ - 1) / columns : 0;
        screen = rows_up == 0 ? ERASE_LINE : "\r\x1b[" + std::to_string(rows_up) + "A\x1b[J";
        screen += prompt_ + text;
    }
    out_ << screen << std::flush;
    on_screen_ = width;
    behind_ = false;
}

void Edit::type(const TypedKeys::Key& key) {
    if (options_.masked) {
        add_password_key(line_.text, key.code, line_.left_out);
        behind_ = true;
        return;
    }
    line_.text.push_back(static_cast<char>(key.code));
    marks_ += key.hidden ? UNSEEN : SHOWN;
    if (key.hidden) {
        line_.hidden = true;
    } else {
        out_ << static_cast<char>(key.code);
        if (!is_continuation_byte(static_cast<char>(key.code))) {
            ++on_screen_;
        }
    }
}

void Edit::erase_one() {
    if (options_.masked) {
        if (!line_.text.empty()) {
            line_.text.pop_back();
        }
        behind_ = true;
        return;
    }
    // A whole character, and on the screen only when it showed there.
    bool shown = false;
    while (!line_.text.empty()) {
        const char removed = line_.text.back();
        shown = marks_.back() == SHOWN;
        line_.text.pop_back();
        marks_.pop_back();
        if (!is_continuation_byte(removed)) {
            break;
        }
    }
    if (shown) {
        out_ << "\b \b";
        --on_screen_;
    }
}

void Edit::replace_with(std::string_view text) {
    line_.text.assign(text);
    marks_.assign(text.size(), SHOWN);
    line_.hidden = false;
    behind_ = true;
}

void Edit::complete() {
    // What was typed unseen must not be shown by completing it.
    if (line_.hidden) {
        out_ << BELL;
        return;
    }
    const std::string_view text(line_.text);
    std::size_t start = text.size();
    while (start > 0 && !is_separator(text[start - 1])) {
        --start;
    }
    const std::string_view word = text.substr(start);
    const Completion completion = options_.complete(text.substr(0, start), word);
    if (completion.count == 0) {
        out_ << BELL;
        return;
    }
    if (completion.common.size() > word.size() || completion.count == 1) {
        std::string completed(text.substr(0, start));
        completed += completion.common;
        if (completion.count == 1) {
            completed += ' ';
        }
        replace_with(completed);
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
    std::string listing = "\n";
    if (completion.count > completion.candidates.size()) {
        listing += std::to_string(completion.count) + " candidates begin with <" + completion.common +
                   ">; type more of it\n";
    } else {
        std::size_t widest = 0;
        for (const std::string& candidate : completion.candidates) {
            widest = std::max(widest, columns_of(candidate));
        }
        const std::size_t column_width = widest + 2;
        const int screen_columns = system_.screen_shape().columns;
        const std::size_t per_row =
            std::max<std::size_t>(1, screen_columns > 0 ? static_cast<std::size_t>(screen_columns) / column_width : 1);
        for (std::size_t i = 0; i < completion.candidates.size(); ++i) {
            const std::string& candidate = completion.candidates[i];
            const bool row_ends = (i + 1) % per_row == 0 || i + 1 == completion.candidates.size();
            listing += candidate;
            listing += row_ends ? std::string("\n") : std::string(column_width - columns_of(candidate), ' ');
        }
    }
    out_ << listing;
    on_screen_ = 0;
    draw();
}

EditedLine Edit::end_with(LineEnd end, std::string_view echo) {
    if (behind_) {
        draw();
    }
    out_ << echo << std::endl;
    line_.end = end;
    if (end != LineEnd::Enter) {
        line_.text.clear();
        line_.hidden = false;
    }
    return std::move(line_);
}

EditedLine Edit::run(std::vector<std::string>& history) {
    out_ << prompt_ << std::flush;
    on_screen_ = columns_of(prompt_);
    // Up and Down move through the remembered lines; past the last one is
    // the line being typed, kept as it was.
    std::size_t recalled = history.size();
    std::string draft;
    for (;;) {
        const TypedKeys::Key key = keys_.next();
        const bool tab = key.code == KEY_TAB && options_.complete && !options_.masked;
        switch (key.code) {
        case KEY_NONE:
            return end_with(LineEnd::Gone, "");
        case KEY_ENTER:
            return end_with(LineEnd::Enter, "");
        case KEY_CANCEL:
            return end_with(LineEnd::Cancel, options_.masked ? "" : "^C");
        case KEY_END:
            if (line_.text.empty()) {
                return end_with(LineEnd::End, "");
            }
            break;
        case KEY_BACKSPACE:
            erase_one();
            break;
        case KEY_ERASE_LINE:
            replace_with("");
            break;
        case KEY_SUSPEND:
            system_.suspend();
            break;
        case KEY_RESUMED:
            // The shell has written its lines since: the cursor stands at
            // the start of a fresh one.
            on_screen_ = 0;
            behind_ = true;
            break;
        case KEY_UP:
        case KEY_DOWN:
            if (options_.recall && !options_.masked) {
                const bool up = key.code == KEY_UP;
                if (up ? recalled == 0 : recalled == history.size()) {
                    out_ << BELL;
                    break;
                }
                if (recalled == history.size() && !line_.hidden) {
                    draft.assign(line_.text.begin(), line_.text.end());
                }
                recalled = up ? recalled - 1 : recalled + 1;
                replace_with(recalled == history.size() ? std::string_view(draft) : history[recalled]);
            }
            break;
        default:
            if (tab) {
                complete();
            } else if (key.code == KEY_TAB && !options_.masked) {
                type({' ', key.hidden});
            } else if (is_text_key(key.code)) {
                type(key);
            }
            break;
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

TypedKeys::Key TypedKeys::next() {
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
    Edit edit(keys_, out_, system_, prompt, options);
    return edit.run(history_);
}

void LineEditor::remember(std::string line) {
    if (line.empty() || (!history_.empty() && history_.back() == line)) {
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
    while (!common.empty() && common.size() < first.size() && is_continuation_byte(first[common.size()])) {
        common.pop_back();
    }
    return common;
}

}  // namespace vardeko
