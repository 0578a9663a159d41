#pragma once

// What the POSIX terminal code decides, apart from the terminal it is
// decided for.

#include <termios.h>

#include <functional>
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

// A terminal writes a key's escape sequence in one burst: an ESC with
// nothing after it already there is the Esc key, at once, with no wait.
// Once a sequence has begun, its bytes are waited for this long. Inside a
// paste, so is the byte after an ESC: a long paste reaches vardeko in
// pieces, and its closing bracket must not be cut into an Esc and text.
inline constexpr int ESCAPE_WAIT_MS = 50;

// The next byte from the terminal within `wait_ms` milliseconds (0: only
// one already there), or a negative number when none came.
using NextByte = std::function<int(int wait_ms)>;

struct AfterEscape {
    int key;
    // A byte read after the ESC that belongs to the next key; -1 for none.
    int next_key_byte;
};

// The key an ESC just read begins: Esc; CSI (ESC [ parameters,
// intermediates, a final byte), SS3 (ESC O and one byte), Alt+B, Alt+F and
// Alt+Backspace read whole and told apart; or, when the byte after it
// starts none of them, KEY_OTHER (the ESC passed over) and that byte.
AfterEscape read_after_escape(const NextByte& next_byte, bool pasting);

}  // namespace vardeko::posix
