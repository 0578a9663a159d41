#include "platform/terminal_clipboard.h"

namespace vardeko {

TerminalRoute tmux_route(std::optional<std::string_view> set_clipboard,
                         std::optional<std::string_view> allow_passthrough) {
    // Passthrough first where both are open: the password then stays out of
    // tmux's paste buffers.
    if (!allow_passthrough || *allow_passthrough != "off") {
        return TerminalRoute::TmuxPassthrough;
    }
    // "external" lets tmux's own copies out, but takes none from programs.
    return set_clipboard == "on" ? TerminalRoute::TmuxBuffer : TerminalRoute::Blocked;
}

Secret base64_of(std::string_view bytes) {
    static const char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    Secret encoded;
    encoded.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        unsigned group = static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16;
        if (left > 1) {
            group |= static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        }
        if (left > 2) {
            group |= static_cast<unsigned char>(bytes[i + 2]);
        }
        encoded += DIGITS[(group >> 18) & 0x3f];
        encoded += DIGITS[(group >> 12) & 0x3f];
        encoded += left > 1 ? DIGITS[(group >> 6) & 0x3f] : '=';
        encoded += left > 2 ? DIGITS[group & 0x3f] : '=';
    }
    return encoded;
}

Secret terminal_clipboard_sequence(std::string_view text, bool wrap_for_tmux) {
    const std::string_view ESC = "\x1b";
    Secret sequence;
    // Room for the whole of it from the start: no copy of the password's
    // encoding is left behind by a growing string.
    sequence.reserve((text.size() + 2) / 3 * 4 + 32);
    if (wrap_for_tmux) {
        sequence += ESC;
        sequence += "Ptmux;";
        sequence += ESC;
    }
    sequence += ESC;
    sequence += "]52;c;";
    sequence += base64_of(text);
    sequence += '\a';
    if (wrap_for_tmux) {
        sequence += ESC;
        sequence += "\\";
    }
    return sequence;
}

}  // namespace vardeko
