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
// Backspace for DEL or BS (terminals send either), the byte itself
// otherwise. An escape's sequence is the caller's to skip.
int key_of_byte(int byte);

// The key an escape sequence stands for, given the bytes after its ESC:
// the arrows up and down in both of the forms terminals send (ESC [ A and,
// in application mode, ESC O A), KEY_ESCAPE for any other.
int key_of_escape_sequence(std::string_view after_escape);

}  // namespace vardeko::posix
