// The Windows console: unechoed single keys.

#include <windows.h>
#include <conio.h>
#include <io.h>

#include <cstdio>

#include "platform/native_system.h"
#include "platform/terminal.h"

namespace vardeko {

namespace {

// The console as vardeko found it and holds it, in one place.
struct RawConsole {
    // Opens not yet closed, and whether the first found a console.
    int open_count = 0;
    bool console_open = false;
    HANDLE output_handle = INVALID_HANDLE_VALUE;
    DWORD saved_output_mode = 0;
    bool output_mode_changed = false;
    // Whether the console applies ESC [ sequences.
    bool escape_sequences = false;
};

RawConsole raw;
// The prefix of the keys of the arrow block; the numeric pad's keys come
// with 0 instead.
const int ARROW_BLOCK_PREFIX = 0xe0;

// The key the arrow block's second code stands for; its other keys
// (Insert, Page Up, Page Down) are function keys that edit nothing.
int key_of_arrow_block(int code) {
    switch (code) {
    case 72:
        return KEY_UP;
    case 80:
        return KEY_DOWN;
    case 75:
        return KEY_LEFT;
    case 77:
        return KEY_RIGHT;
    case 71:
        return KEY_HOME;
    case 79:
        return KEY_LINE_END;
    case 83:
        return KEY_DELETE;
    case 115:
        // Ctrl+Left and Ctrl+Right.
        return KEY_WORD_LEFT;
    case 116:
        return KEY_WORD_RIGHT;
    default:
        return KEY_ESCAPE;
    }
}

bool has_console_input() {
    const HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD mode = 0;
    const bool is_console = GetConsoleMode(input, &mode) != 0;
    CloseHandle(input);
    return is_console;
}

// The redraw erases the line with ESC [2K, which the console applies only
// with virtual-terminal processing on (Windows 10 and later).
void enable_escape_sequences() {
    raw.output_handle = GetStdHandle(STD_OUTPUT_HANDLE);
    raw.escape_sequences = false;
    if (raw.output_handle == INVALID_HANDLE_VALUE || !GetConsoleMode(raw.output_handle, &raw.saved_output_mode)) {
        return;
    }
    raw.output_mode_changed =
        SetConsoleMode(raw.output_handle, raw.saved_output_mode | ENABLE_PROCESSED_OUTPUT |
                                          ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    // Older consoles refuse the mode: the redraw then does without escapes.
    raw.escape_sequences = raw.output_mode_changed;
}


}  // namespace

bool NativeSystem::open_keyboard() {
    // A nested open must not take the changed modes for the ones to restore.
    if (raw.open_count++ > 0) {
        return raw.console_open;
    }
    raw.console_open = has_console_input();
    if (!raw.console_open) {
        return false;
    }
    enable_escape_sequences();
    // Ctrl+C during entry reaches the key read as a key (it cancels the
    // entry) rather than ending the program.
    SetConsoleCtrlHandler(nullptr, TRUE);
    return true;
}

int NativeSystem::read_key() {
    // The console's codes as they come, the numeric pad's two-code keys
    // (0 and a code) included: master passwords typed here before were made
    // of them. The arrow block's keys are told apart, for moving in the
    // line: their 0xe0 prefix made any new password be refused, so no
    // password was ever made of them.
    const int key = _getch();
    if (key == ARROW_BLOCK_PREFIX) {
        return key_of_arrow_block(_getch());
    }
    if (key == KEY_SUSPEND) {
        // Ctrl+Z is the console's own end of input.
        return KEY_END;
    }
    return key == EOF ? KEY_NONE : key;
}

bool NativeSystem::input_is_terminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

bool NativeSystem::output_is_terminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool NativeSystem::is_keyboard(int descriptor) {
    // The keys come from the console: any console input is it.
    const intptr_t handle = _get_osfhandle(descriptor);
    DWORD mode = 0;
    return handle != -1 && GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode) != 0;
}

int NativeSystem::read_descriptor_byte(int descriptor) {
    // The C run time's descriptors: standard input is 0 whatever its handle.
    unsigned char byte = 0;
    return _read(descriptor, &byte, 1) == 1 ? byte : -1;
}

void NativeSystem::suspend() {}

bool NativeSystem::key_waiting() {
    return _kbhit() != 0;
}

void NativeSystem::close_keyboard() {
    if (raw.open_count == 0 || --raw.open_count > 0 || !raw.console_open) {
        return;
    }
    raw.console_open = false;
    SetConsoleCtrlHandler(nullptr, FALSE);
    if (raw.output_mode_changed) {
        SetConsoleMode(raw.output_handle, raw.saved_output_mode);
        raw.output_mode_changed = false;
    }
}

ScreenShape NativeSystem::screen_shape() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(output, &info)) {
        return {0, raw.escape_sequences};
    }
    return {info.dwSize.X, raw.escape_sequences};
}

}  // namespace vardeko
