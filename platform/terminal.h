#pragma once

// The terminal as the operating system offers it: unechoed single keys.

namespace vardeko {

// What read_keyboard returns besides the printable bytes.
inline constexpr int KEY_ENTER = 13;
inline constexpr int KEY_BACKSPACE = 8;
// Ctrl+C: cancels the entry.
inline constexpr int KEY_CANCEL = 3;
// A whole escape sequence (a function key, a lone Esc) on terminals that
// send them as bytes, unless it is one of the keys below.
inline constexpr int KEY_ESCAPE = 27;
inline constexpr int KEY_TAB = 9;
// Ctrl+U: erases the line typed so far.
inline constexpr int KEY_ERASE_LINE = 21;
// The arrows up and down.
inline constexpr int KEY_UP = 0x101;
inline constexpr int KEY_DOWN = 0x102;
// Ctrl+D, and Ctrl+Z on Windows: the end of input at a word prompt.
inline constexpr int KEY_END = 4;
// Ctrl+Z on POSIX terminals: stops the job, as the shell's own key would.
inline constexpr int KEY_SUSPEND = 26;
// The process was stopped and continued: the screen may hold anything now.
inline constexpr int KEY_RESUMED = 0x100;
// The terminal is gone.
inline constexpr int KEY_NONE = -1;

struct ScreenShape {
    // 0 when unknown.
    int columns;
    // Whether the screen applies ESC [ sequences (erase, cursor moves).
    bool escape_sequences;
};

}  // namespace vardeko
