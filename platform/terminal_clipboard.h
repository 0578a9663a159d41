#pragma once

// The terminal's own clipboard: the sequence that terminals take as "put
// this on the clipboard" (OSC 52), for where no desktop clipboard can be
// reached, as over SSH.

#include <string_view>

#include "vault/secret.h"

namespace vardeko {

// Standard base64 (RFC 4648) with padding.
Secret base64_of(std::string_view bytes);

// ESC ] 52 ; c ; <base64 of text> BEL; an empty text empties the
// clipboard. Inside tmux, wrapped so that tmux passes it on to the terminal
// it runs in: ESC P tmux; <the sequence with each ESC doubled> ESC \.
Secret terminal_clipboard_sequence(std::string_view text, bool inside_tmux);

}  // namespace vardeko
