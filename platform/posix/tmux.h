#pragma once

// The tmux that vardeko may run in: how it treats the terminal's clipboard
// sequence, and the paste buffers it keeps of one.

#include <cstddef>
#include <functional>
#include <string_view>

#include "platform/terminal_clipboard.h"
#include "platform/secret.h"

namespace vardeko::posix {

// Why a Blocked route copies nothing.
inline constexpr std::string_view TMUX_BLOCKS =
    "tmux takes no clipboard sequence (OSC 52) from programs here: its set-clipboard is not on and its "
    "allow-passthrough is off (set -g allow-passthrough on, or set -g set-clipboard on)";

// Direct where TMUX is not set; inside tmux, as tmux's options say. Runs
// tmux, with nothing secret, and waits for it a short while at most.
TerminalRoute terminal_route();

// Deletes each of tmux's paste buffers of `length` bytes that
// `holds_password` says holds the password.
void delete_tmux_buffers(std::size_t length, const std::function<bool(std::string_view)>& holds_password);

}  // namespace vardeko::posix
