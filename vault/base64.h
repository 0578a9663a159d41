#pragma once

// Standard base64 (RFC 4648) read back: KeePass files keep UUIDs, times,
// protected values and attachments in it. Written by base64_of
// (platform/terminal_clipboard.h).

#include <optional>
#include <string_view>

#include "platform/secret.h"

namespace vardeko {

// nullopt when `text` is not base64; blanks and line ends between the
// characters are skipped, padding is optional.
std::optional<Secret> bytes_of_base64(std::string_view text);

}  // namespace vardeko
