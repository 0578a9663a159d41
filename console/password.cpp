#include "console/password.h"

#include "vault/legacy_format.h"

namespace vardeko {

namespace {

const std::string PROMPT = "Enter password: ";
const std::string ERASE_LINE = "\x1b[2K\r";
const std::string ENTER_ANOTHER = ", enter another";
const std::string ONLY_ASCII =
    "A password can only hold printable ASCII characters (no letters of other alphabets)" + ENTER_ANOTHER;

// Printable in the classic locale, whatever locale the process runs in.
bool is_printable(int key) {
    return key >= 0x20 && key <= 0x7e;
}

// Past the length a string keeps inside itself, so the password lives in
// one heap block from the first key on and is wiped when it is freed,
// rather than copied around the stack.
const std::size_t INITIAL_CAPACITY = 64;

// Draws the prompt and the stars over what the line held (`shown`
// characters, wrapped over as many rows as the screen's width makes of
// them), in one write so the line never flickers half drawn.
void redraw(Console& console, std::size_t& shown, std::size_t stars) {
    const ScreenShape shape = console.system.screen_shape();
    const std::size_t width = PROMPT.size() + stars;
    std::string line;
    if (!shape.escape_sequences) {
        // Blanks over what is left of the longer line before, then back.
        const std::size_t surplus = shown > width ? shown - width : 0;
        line = "\r" + PROMPT + std::string(stars, '*') + std::string(surplus, ' ') + std::string(surplus, '\b');
    } else {
        const std::size_t columns = shape.columns > 0 ? static_cast<std::size_t>(shape.columns) : 0;
        // A line that fills its last row exactly leaves the cursor on that
        // row, hence the - 1.
        const std::size_t rows_up = columns > 0 && shown > 0 ? (shown - 1) / columns : 0;
        line = rows_up == 0 ? ERASE_LINE : "\r\x1b[" + std::to_string(rows_up) + "A\x1b[J";
        line += PROMPT + std::string(stars, '*');
    }
    console.out << line << std::flush;
    shown = width;
}

PasswordEntry enter_once(Console& console) {
    PasswordEntry entry{EntryEnd::Typed, Secret(), false};
    Secret& password = entry.password;
    password.reserve(INITIAL_CAPACITY);
    console.out << PROMPT << std::flush;
    std::size_t shown = PROMPT.size();
    // Keys of a paste arrive together: they are taken before the next
    // redraw, so a long paste costs a few redraws, not one per key.
    bool behind = false;
    for (int key = console.keys.next().code; key != KEY_ENTER; key = console.keys.next().code) {
        if (key == KEY_NONE || key == KEY_CANCEL) {
            console.out << std::endl;
            entry.end = key == KEY_CANCEL ? EntryEnd::Cancelled : EntryEnd::NoTerminal;
            password.clear();
            return entry;
        }
        if (key == KEY_BACKSPACE) {
            if (!password.empty()) {
                password.pop_back();
            }
        } else if (is_printable(key)) {
            password.push_back(static_cast<char>(key));
        } else if (key >= 0x80 && key <= 0xff) {
            // A character of another alphabet (ä, é): it cannot be stored.
            entry.left_out_keys = true;
        } else if (key == KEY_RESUMED) {
            // The shell has written its lines since: the cursor stands at
            // the start of a fresh one.
            shown = 0;
        }
        behind = true;
        if (!console.keys.waiting()) {
            redraw(console, shown, password.size());
            behind = false;
        }
    }
    if (behind) {
        redraw(console, shown, password.size());
    }
    console.out << std::endl;
    return entry;
}

PasswordEntry enter_and_verify(Console& console, bool verify, const PasswordRule& rule) {
    for (;;) {
        PasswordEntry first = enter_once(console);
        if (first.end != EntryEnd::Typed || !verify) {
            return first;
        }
        // Left out silently, they would make the user believe one password
        // is stored while another is. At unlock they stay left out: master
        // passwords made that way before must keep opening their vaults.
        if (first.left_out_keys) {
            say(console, ONLY_ASCII);
            continue;
        }
        if (rule) {
            if (const std::optional<std::string> refusal = rule(first.password)) {
                say(console, *refusal);
                continue;
            }
        }
        say(console, "For verification, please re-enter the password");
        for (int attempts = 0; attempts < MAX_VERIFY_ATTEMPTS;) {
            PasswordEntry second = enter_once(console);
            if (second.end != EntryEnd::Typed) {
                return second;
            }
            if (!second.left_out_keys && second.password == first.password) {
                return first;
            }
            say(console, second.left_out_keys ? ONLY_ASCII
                                              : "First password does not match second password, try again");
            ++attempts;
            say(console, "Attempt " + std::to_string(attempts) + "/" + std::to_string(MAX_VERIFY_ATTEMPTS));
        }
        say(console, "Failed to enter password correctly twice, enter a new password");
    }
}

// The line's bytes as keys typed: what is not printable ASCII is left
// out, and a new password that held any is refused, as at the terminal.
PasswordEntry read_line(Console& console, bool verify, const PasswordRule& rule) {
    PasswordLines& lines = *console.passwords;
    PasswordEntry entry{EntryEnd::Typed, Secret(), false};
    entry.password.reserve(INITIAL_CAPACITY);
    int byte = lines.next_byte();
    if (byte < 0) {
        say(console, "No password could be read from " + lines.name);
        entry.end = EntryEnd::Refused;
        return entry;
    }
    for (; byte >= 0 && byte != '\n'; byte = lines.next_byte()) {
        if (is_printable(byte)) {
            entry.password.push_back(static_cast<char>(byte));
        } else if (byte >= 0x80) {
            entry.left_out_keys = true;
        }
    }
    if (!verify) {
        return entry;
    }
    std::optional<std::string> refusal = entry.left_out_keys ? ONLY_ASCII : std::optional<std::string>();
    if (!refusal && rule) {
        refusal = rule(entry.password);
    }
    if (refusal) {
        // Nothing can be entered instead.
        if (refusal->ends_with(ENTER_ANOTHER)) {
            refusal->resize(refusal->size() - ENTER_ANOTHER.size());
        }
        say(console, *refusal + " (read from " + lines.name + ")");
        entry.password.clear();
        entry.end = EntryEnd::Refused;
    }
    return entry;
}

}  // namespace

std::optional<std::string> refuse_master_password(const Secret& password) {
    if (password.empty()) {
        return "The master password cannot be empty, enter another";
    }
    return std::nullopt;
}

std::optional<std::string> refuse_stored_password(const Secret& password) {
    if (holds_separator(password)) {
        return "A password cannot contain ':' or ',', enter another";
    }
    return std::nullopt;
}

PasswordEntry read_password(Console& console, bool verify, const PasswordRule& rule) {
    if (console.passwords != nullptr) {
        return read_line(console, verify, rule);
    }
    // The terminal stays unechoed from the first key to the last, so nothing
    // typed between the two entries shows in the clear.
    const KeyboardHold hold(console);
    if (!hold.held()) {
        return {EntryEnd::NoTerminal, Secret()};
    }
    PasswordEntry entry = enter_and_verify(console, verify, rule);
    // Whatever was typed after the entry ended has not been shown: the
    // word prompts that take it must not show it either.
    if (entry.end != EntryEnd::NoTerminal) {
        console.keys.hide_waiting();
    }
    return entry;
}

}  // namespace vardeko
