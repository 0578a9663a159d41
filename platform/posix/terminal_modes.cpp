// What the POSIX terminal code decides, apart from the terminal it is
// decided for: the raw modes, and which key a byte or an escape sequence
// stands for.

#include "platform/posix/terminal_modes.h"

#include <cstddef>
#include <string>

#include "platform/terminal.h"

namespace vardeko {

termios posix::raw_modes_of(const termios& saved) {
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ECHO | ICANON | ISIG | IEXTEN));
    raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

bool posix::same_modes(const termios& one, const termios& other) {
    if (one.c_iflag != other.c_iflag || one.c_oflag != other.c_oflag || one.c_cflag != other.c_cflag ||
        one.c_lflag != other.c_lflag) {
        return false;
    }
    for (std::size_t i = 0; i < NCCS; ++i) {
        if (one.c_cc[i] != other.c_cc[i]) {
            return false;
        }
    }
    return true;
}

int posix::key_of_escape_sequence(std::string_view after_escape) {
    struct Sequence {
        std::string_view after_escape;
        int key;
    };
    // xterm's and the VT220's spellings, the application-mode (ESC O) ones,
    // Ctrl or Alt with the arrows (modifiers 5 and 3), and Alt with
    // Backspace (ESC DEL, or ESC BS with Ctrl too or where Backspace sends
    // BS), as readline takes them.
    static const Sequence SEQUENCES[] = {
        {"[A", KEY_UP},          {"OA", KEY_UP},          {"[B", KEY_DOWN},         {"OB", KEY_DOWN},
        {"[D", KEY_LEFT},        {"OD", KEY_LEFT},        {"[C", KEY_RIGHT},        {"OC", KEY_RIGHT},
        {"[H", KEY_HOME},        {"OH", KEY_HOME},        {"[1~", KEY_HOME},        {"[7~", KEY_HOME},
        {"[F", KEY_LINE_END},    {"OF", KEY_LINE_END},    {"[4~", KEY_LINE_END},    {"[8~", KEY_LINE_END},
        {"[3~", KEY_DELETE},     {"b", KEY_WORD_LEFT},    {"f", KEY_WORD_RIGHT},    {"[1;5D", KEY_WORD_LEFT},
        {"[1;3D", KEY_WORD_LEFT}, {"[1;5C", KEY_WORD_RIGHT}, {"[1;3C", KEY_WORD_RIGHT}, {"[200~", KEY_PASTE_START},
        {"[201~", KEY_PASTE_END}, {"\x7f", KEY_ERASE_WORD}, {"\b", KEY_ERASE_WORD}, {"", KEY_ESCAPE},
    };
    for (const Sequence& sequence : SEQUENCES) {
        if (sequence.after_escape == after_escape) {
            return sequence.key;
        }
    }
    return KEY_OTHER;
}

posix::AfterEscape posix::read_after_escape(const NextByte& next_byte, bool pasting) {
    std::string sequence;
    const int second = next_byte(pasting ? ESCAPE_WAIT_MS : 0);
    if (second == '[') {
        sequence += '[';
        for (int byte = next_byte(ESCAPE_WAIT_MS); byte >= 0; byte = next_byte(ESCAPE_WAIT_MS)) {
            sequence += static_cast<char>(byte);
            if (byte >= 0x40 && byte <= 0x7e) {
                break;
            }
        }
    } else if (second == 'O') {
        sequence += 'O';
        const int third = next_byte(ESCAPE_WAIT_MS);
        if (third >= 0) {
            sequence += static_cast<char>(third);
        }
    } else if (second == 'b' || second == 'f' || second == 127 || second == 8) {
        sequence += static_cast<char>(second);
    } else if (second >= 0) {
        return {KEY_OTHER, second};
    }
    return {key_of_escape_sequence(sequence), -1};
}

int posix::key_of_byte(int byte, unsigned char erase) {
    switch (byte) {
    case '\n':
    case '\r':
        return KEY_ENTER;
    case 127:
        return KEY_BACKSPACE;
    case 8:
        return erase == 8 ? KEY_BACKSPACE : KEY_ERASE_WORD;
    case 27:
        return KEY_ESCAPE;
    default:
        return byte;
    }
}

}  // namespace vardeko
