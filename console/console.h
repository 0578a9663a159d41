#pragma once

#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <string>

#include "platform/platform.h"
#include "vault/secret.h"

// Everything the dialogue touches outside its own memory. The system console
// uses standard input and output, the terminal's key read, the real clock and
// the real clipboard; tests put their own pieces in.
struct Console {
    std::istream& in;
    std::ostream& out;
    std::function<bool()> open_keyboard;
    std::function<int()> read_key;
    std::function<void()> close_keyboard;
    std::function<void(int)> sleep_seconds;
    std::function<ClipboardResult(std::string_view)> copy_to_clipboard;
};

Console system_console();

// Returns the process's exit status: 0 after "exit" or at the end of standard
// input, non-zero when passwords cannot be read or the vault cannot be opened.
int run_console(Console& console);
int run_console();

void print_menu(std::ostream& out);

// Prints the prompt and reads one whitespace-delimited word; nullopt at the
// end of input.
std::optional<std::string> read_word(Console& console, const std::string& prompt);

// Writes one message line and flushes it.
void say(Console& console, const std::string& line);
