#pragma once

// The terminal as the operating system offers it: unechoed single keys.

namespace vardeko {

// What read_keyboard returns besides the printable bytes.
inline constexpr int KEY_ENTER = 13;
inline constexpr int KEY_BACKSPACE = 8;
// Ctrl+C: cancels the entry.
inline constexpr int KEY_CANCEL = 3;
// Esc alone: clears the line, as in the Windows console.
inline constexpr int KEY_ESCAPE = 27;
inline constexpr int KEY_TAB = 9;
// Ctrl+U: erases the line before the cursor.
inline constexpr int KEY_ERASE_LINE = 21;
// The arrows up and down.
inline constexpr int KEY_UP = 0x101;
inline constexpr int KEY_DOWN = 0x102;
// Moving in the line: the arrows left and right, Home and End (Ctrl+A and
// Ctrl+E as well), a word back and forward (Alt+B, Alt+F, Ctrl+arrows).
inline constexpr int KEY_LEFT = 0x103;
inline constexpr int KEY_RIGHT = 0x104;
inline constexpr int KEY_HOME = 0x105;
inline constexpr int KEY_LINE_END = 0x106;
inline constexpr int KEY_WORD_LEFT = 0x107;
inline constexpr int KEY_WORD_RIGHT = 0x108;
inline constexpr int KEY_CTRL_A = 1;
inline constexpr int KEY_CTRL_E = 5;
// Delete: erases the character under the cursor.
inline constexpr int KEY_DELETE = 0x109;
// Ctrl+W, Ctrl+Backspace and Alt+Backspace: erase the word before the
// cursor; Ctrl+K: the line after it.
inline constexpr int KEY_ERASE_WORD = 23;
inline constexpr int KEY_ERASE_TO_END = 11;
// What the terminal sends before and after pasted text (bracketed paste):
// the keys between are text, their line ends included.
inline constexpr int KEY_PASTE_START = 0x10a;
inline constexpr int KEY_PASTE_END = 0x10b;
// A key that edits nothing at a prompt (a function key, Insert, Page Up,
// an escape sequence of a key not known here): passed over whole.
inline constexpr int KEY_OTHER = 0x10c;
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
