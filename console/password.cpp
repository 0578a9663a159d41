#include "console/password.h"

namespace {

const std::string PROMPT = "Enter password: ";
const std::string ERASE_LINE = "\x1b[2K\r";

// Printable in the classic locale, whatever locale the process runs in.
bool is_printable(int key) {
    return key >= 0x20 && key <= 0x7e;
}

// Past the length a string keeps inside itself, so the password lives in
// one heap block from the first key on and is wiped when it is freed,
// rather than copied around the stack.
const std::size_t INITIAL_CAPACITY = 64;

std::optional<Secret> enter_once(Console& console) {
    Secret password;
    password.reserve(INITIAL_CAPACITY);
    console.out << PROMPT << std::flush;
    int key = console.read_key();
    while (key != KEY_ENTER && key >= 0) {
        if (key == KEY_BACKSPACE) {
            if (!password.empty()) {
                password.pop_back();
            }
        } else if (is_printable(key)) {
            password.push_back(static_cast<char>(key));
        }
        // One write per redraw, so the line never flickers half drawn.
        console.out << (ERASE_LINE + PROMPT + std::string(password.size(), '*')) << std::flush;
        key = console.read_key();
    }
    console.out << std::endl;
    if (key < 0) {
        return std::nullopt;
    }
    return password;
}

std::optional<Secret> enter_and_verify(Console& console, bool verify) {
    for (;;) {
        std::optional<Secret> first = enter_once(console);
        if (!first || !verify) {
            return first;
        }
        say(console, "For verification, please re-enter the password");
        for (int attempts = 0; attempts < MAX_VERIFY_ATTEMPTS;) {
            const std::optional<Secret> second = enter_once(console);
            if (!second) {
                return std::nullopt;
            }
            if (*second == *first) {
                return first;
            }
            say(console, "First password does not match second password, try again");
            ++attempts;
            say(console, "Attempt " + std::to_string(attempts) + "/" + std::to_string(MAX_VERIFY_ATTEMPTS));
        }
        say(console, "Failed to enter password correctly twice, enter a new password");
    }
}

}  // namespace

std::optional<Secret> read_password(Console& console, bool verify) {
    // The terminal stays unechoed from the first key to the last, so nothing
    // typed between the two entries shows in the clear.
    if (!console.open_keyboard()) {
        return std::nullopt;
    }
    std::optional<Secret> password = enter_and_verify(console, verify);
    console.close_keyboard();
    return password;
}
