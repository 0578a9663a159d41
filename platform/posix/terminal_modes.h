#pragma once

// What the POSIX terminal code decides, apart from the terminal it is
// decided for.

#include <termios.h>

#include <string_view>

namespace vardeko::posix {

// The modes keys are read in, made from the terminal's own: no echo, no
// line editing, Ctrl+C, Ctrl+Z and Ctrl+\ as keys rather than signals,
// Enter and Ctrl+S, Ctrl+Q as the bytes they are (no translation, no flow
// control), one key at a time; output processing stays on so that line
// ends still return the carriage.
termios raw_modes_of(const termios& saved);

// Whether two sets of modes are the same as a terminal keeps them: the
// flags and the control characters (the speeds and the padding aside).
bool same_modes(const termios& one, const termios& other);

// The key a byte from the terminal stands for: Enter for CR or LF,
// Backspace for DEL, the byte itself otherwise. BS is Backspace on a
// terminal whose erase character (`erase`, the saved modes' VERASE) it is;
// elsewhere Backspace sends DEL, and BS comes from Ctrl+Backspace (xterm,
// VTE, kitty, the Linux console, Windows Terminal), which erases a word.
// An escape's sequence is the caller's to read.
int key_of_byte(int byte, unsigned char erase);

// The key an escape sequence stands for, given the bytes after its ESC:
// the arrows and the keys that move in both of the forms terminals send
// (ESC [ A and, in application mode, ESC O A), Alt+B and Alt+F, Alt+Backspace
// (ESC DEL or ESC BS) for a word, KEY_ESCAPE for none (Esc alone), and
// KEY_OTHER for any other.
int key_of_escape_sequence(std::string_view after_escape);

}  // namespace vardeko::posix
