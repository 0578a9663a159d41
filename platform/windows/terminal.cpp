// The Windows console: unechoed single keys.

#include <windows.h>
#include <conio.h>
#include <io.h>

#include <cstddef>
#include <cstdio>

#include "platform/native_system.h"
#include "platform/secret.h"
#include "platform/terminal.h"
#include "platform/utf16.h"
#include "platform/windows/common.h"

namespace vardeko {

namespace windows {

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
        return KEY_OTHER;
    }
}

}  // namespace windows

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
    // The console's input, looked at for characters outside ASCII, which
    // are read from it as UTF-16 and given as UTF-8.
    HANDLE input_handle = INVALID_HANDLE_VALUE;
    DWORD saved_input_mode = 0;
    // Codes read and not yet given: the second code of a two-code key, or
    // the UTF-8 bytes of a character after its first (a password's, so
    // wiped once given).
    int ahead[4] = {};
    std::size_t ahead_at = 0;
    std::size_t ahead_end = 0;
};

RawConsole raw;
// The prefix of the keys of the arrow block; the numeric pad's keys come
// with 0 instead.
const int ARROW_BLOCK_PREFIX = 0xe0;

// The console's input, or INVALID_HANDLE_VALUE when there is none.
HANDLE open_console_input() {
    const HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE) {
        return input;
    }
    DWORD mode = 0;
    if (GetConsoleMode(input, &mode) == 0) {
        CloseHandle(input);
        return INVALID_HANDLE_VALUE;
    }
    return input;
}

bool is_modifier(WORD virtual_key) {
    switch (virtual_key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
        return true;
    default:
        return false;
    }
}

// Ctrl+Backspace or Alt+Backspace, which the console reports as Backspace
// with Ctrl or Alt held (and _getch as DEL, or as Backspace itself).
bool is_word_backspace(const KEY_EVENT_RECORD& key) {
    const DWORD held = LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED | LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED;
    return key.bKeyDown && key.wVirtualKeyCode == VK_BACK && (key.dwControlKeyState & held) != 0;
}

// The next character typed when it lies outside ASCII, taken from the
// console as UTF-16 (a surrogate pair whole), or KEY_ERASE_WORD for
// Ctrl+Backspace and Alt+Backspace; 0 when the next key is anything else, left for _getch to
// read as ever. What _getch would pass over on the way (keys let go,
// modifiers pressed alone, other events, a lone surrogate) is passed over
// here too, so that the character after a Shift does not reach _getch as
// the code page's bytes.
char32_t next_character_outside_ascii_or_erase() {
    Utf16Decoder decoder;
    for (;;) {
        INPUT_RECORD record{};
        DWORD count = 0;
        if (WaitForSingleObject(raw.input_handle, INFINITE) != WAIT_OBJECT_0 ||
            !PeekConsoleInputW(raw.input_handle, &record, 1, &count)) {
            return 0;
        }
        if (count == 0) {
            continue;
        }
        if (record.EventType == KEY_EVENT && is_word_backspace(record.Event.KeyEvent)) {
            return ReadConsoleInputW(raw.input_handle, &record, 1, &count) ? KEY_ERASE_WORD : 0;
        }
        const bool pressed = record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown;
        const char16_t unit = pressed ? static_cast<char16_t>(record.Event.KeyEvent.uChar.UnicodeChar) : 0;
        if (pressed && unit < 0x80 && !(unit == 0 && is_modifier(record.Event.KeyEvent.wVirtualKeyCode))) {
            return 0;
        }
        if (!ReadConsoleInputW(raw.input_handle, &record, 1, &count)) {
            return 0;
        }
        if (unit != 0) {
            if (const char32_t point = decoder.take(unit); point >= 0x80) {
                return point;
            }
        }
    }
}

// Gives the first UTF-8 byte of `point` and keeps the others for the next
// reads.
int give_as_utf8(char32_t point) {
    Utf8Bytes utf8 = utf8_of(point);
    for (std::size_t i = 1; i < utf8.count; ++i) {
        raw.ahead[raw.ahead_end++] = utf8.bytes[i];
    }
    const int first = utf8.bytes[0];
    wipe_memory(&utf8, sizeof utf8);
    return first;
}

int next_ahead() {
    const int code = raw.ahead[raw.ahead_at++];
    if (raw.ahead_at == raw.ahead_end) {
        wipe_memory(raw.ahead, sizeof raw.ahead);
        raw.ahead_at = 0;
        raw.ahead_end = 0;
    }
    return code;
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
    raw.input_handle = open_console_input();
    raw.console_open = raw.input_handle != INVALID_HANDLE_VALUE;
    if (!raw.console_open) {
        return false;
    }
    enable_escape_sequences();
    // Ctrl+C reaches the key read as a key (it cancels the entry) rather
    // than ending the program, also when typed while no key is being read,
    // as during the wait after a wrong password: the console keeps it as
    // input only while it does not process it itself.
    SetConsoleCtrlHandler(nullptr, TRUE);
    if (GetConsoleMode(raw.input_handle, &raw.saved_input_mode)) {
        SetConsoleMode(raw.input_handle, raw.saved_input_mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT));
    }
    return true;
}

int NativeSystem::read_key() {
    // The console's codes as they come, the numeric pad's two-code keys
    // (0 and a code) included: master passwords typed here before were made
    // of them. The arrow block's keys are told apart, for moving in the
    // line: their 0xe0 prefix made any new password be refused, so no
    // password was ever made of them. A character outside ASCII is read
    // as UTF-16, whatever the console's code page, and given as its UTF-8
    // bytes: through _getch it would be the code page's bytes, or `?`
    // where the code page has no such character.
    if (raw.ahead_at < raw.ahead_end) {
        return next_ahead();
    }
    if (raw.input_handle != INVALID_HANDLE_VALUE) {
        if (const char32_t point = next_character_outside_ascii_or_erase(); point == KEY_ERASE_WORD) {
            return KEY_ERASE_WORD;
        } else if (point != 0) {
            return give_as_utf8(point);
        }
    }
    const int key = _getch();
    if (key == ARROW_BLOCK_PREFIX) {
        return windows::key_of_arrow_block(_getch());
    }
    if (key == 0) {
        // The second code is waiting inside _getch: taken now, so that the
        // console is looked at next for a key typed after it.
        raw.ahead[raw.ahead_end++] = _getch();
    }
    if (key == KEY_SUSPEND) {
        // Ctrl+Z is the console's own end of input.
        return KEY_END;
    }
    if (key == 127) {
        // DEL: Ctrl+Backspace as _getch gives it (wine's console gives
        // Alt+Backspace so too); no password takes it.
        return KEY_ERASE_WORD;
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

bool NativeSystem::console_is_own() {
    // A console that cmd, PowerShell or another program shares lists them
    // too; Explorer gives the program it starts a console of its own.
    DWORD processes[2] = {};
    return GetConsoleProcessList(processes, 2) == 1 && input_is_terminal() && output_is_terminal();
}

bool NativeSystem::is_keyboard(int descriptor) {
    // The keys come from the console: any console input is it.
    const intptr_t handle = _get_osfhandle(descriptor);
    DWORD mode = 0;
    return handle != -1 && GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode) != 0;
}

bool NativeSystem::descriptor_open(int descriptor) {
    // -2: the C run time's standard descriptor has no handle behind it.
    const intptr_t handle = _get_osfhandle(descriptor);
    return handle != -1 && handle != -2;
}

int NativeSystem::read_descriptor_byte(int descriptor) {
    // The C run time's descriptors: standard input is 0 whatever its handle.
    unsigned char byte = 0;
    return _read(descriptor, &byte, 1) == 1 ? byte : -1;
}

void NativeSystem::suspend() {}

bool NativeSystem::key_waiting() {
    return raw.ahead_at < raw.ahead_end || _kbhit() != 0;
}

bool NativeSystem::wait_for_key(std::chrono::milliseconds patience) {
    // _kbhit is the console's own look at its keys: asked a few times a
    // second, as no event tells of them.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!key_waiting()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        Sleep(50);
    }
    return true;
}

void NativeSystem::close_keyboard() {
    if (raw.open_count == 0 || --raw.open_count > 0 || !raw.console_open) {
        return;
    }
    raw.console_open = false;
    SetConsoleMode(raw.input_handle, raw.saved_input_mode);
    CloseHandle(raw.input_handle);
    raw.input_handle = INVALID_HANDLE_VALUE;
    SetConsoleCtrlHandler(nullptr, FALSE);
    if (raw.output_mode_changed) {
        SetConsoleMode(raw.output_handle, raw.saved_output_mode);
        raw.output_mode_changed = false;
    }
}

void NativeSystem::clear_screen() {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (output == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(output, &info)) {
        return;
    }
    // The buffer is the screen and its scrollback, all of it blanked.
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    const COORD top{0, 0};
    DWORD written = 0;
    FillConsoleOutputCharacterW(output, L' ', cells, top, &written);
    FillConsoleOutputAttribute(output, info.wAttributes, cells, top, &written);
    SetConsoleCursorPosition(output, top);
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
