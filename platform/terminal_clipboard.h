#pragma once

// The terminal's own clipboard: the sequence that terminals take as "put
// this on the clipboard" (OSC 52), for where no desktop clipboard can be
// reached, as over SSH.

#include <optional>
#include <string_view>

#include "platform/secret.h"

namespace vardeko {

// What the clearing puts on the terminal's clipboard in place of the
// password. The empty payload that empties it is dropped by a tmux that
// takes the sequence itself (set-clipboard on), also where vardeko cannot
// tell that tmux is in between (over SSH from a tmux pane, or under sudo);
// a single space is taken by every terminal and by tmux alike.
inline constexpr std::string_view TERMINAL_CLIPBOARD_BLANK = " ";

// How the sequence reaches the terminal's clipboard.
enum class TerminalRoute {
    // Straight to the terminal, as far as vardeko can tell.
    Direct,
    // Wrapped, through tmux to the terminal it runs in (allow-passthrough);
    // tmux keeps nothing of it.
    TmuxPassthrough,
    // Plain, to tmux itself (set-clipboard on), which keeps it as a paste
    // buffer and hands it on to its terminal where that takes it.
    TmuxBuffer,
    // tmux passes it on neither way.
    Blocked,
};

// The route inside tmux, from its options as `tmux show -gv` prints them
// (without the line end); nullopt where tmux could not say. tmux before 3.3
// has no allow-passthrough and always passed the wrapped sequence on; a tmux
// that cannot be asked at all is given the wrapped one too.
TerminalRoute tmux_route(std::optional<std::string_view> set_clipboard,
                         std::optional<std::string_view> allow_passthrough);

// Standard base64 (RFC 4648) with padding.
Secret base64_of(std::string_view bytes);

// ESC ] 52 ; c ; <base64 of text> BEL. Wrapped for tmux's passthrough:
// ESC P tmux; <the sequence with each ESC doubled> ESC \.
Secret terminal_clipboard_sequence(std::string_view text, bool wrap_for_tmux);

}  // namespace vardeko
