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

// Puts the terminal into unechoed single-key mode. False when the process
// has no terminal. Opens nest: the terminal is restored when the last open
// is closed, and only the first open saves its modes.
bool open_keyboard();

// Ends one open_keyboard.
void close_keyboard();

// The next key, with Enter reported as KEY_ENTER and Backspace as
// KEY_BACKSPACE, whatever bytes the terminal sends for them.
int read_keyboard();

// True when a key has arrived that read_keyboard would return at once, as
// the rest of a paste does.
bool keyboard_has_key();

// Whether standard input is the terminal the keys come from: then words
// are read from its keys too, in one stream with the passwords.
bool input_is_terminal();

// Stops the process as a job-control stop would (no-op where there is
// none); the terminal is given back meanwhile, and the next key read
// reports KEY_RESUMED.
void suspend_process();

ScreenShape screen_shape();

// Whether standard output is a terminal, a screen someone may be watching.
bool output_is_terminal();

// The next byte of file descriptor `descriptor`, read alone so that
// nothing after a line is taken from it; -1 at its end or when it cannot be
// read.
int read_descriptor_byte(int descriptor);

}  // namespace vardeko
