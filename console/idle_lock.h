#pragma once

// The dialogue locked after --lock-after with no key typed.

#include <optional>

#include "console/console.h"
#include "console/open_vault.h"

namespace vardeko {

inline constexpr const char* LOCKED_PROMPT = "Locked. Enter password: ";

// Hides what the dialogue showed (the screen, and the clipboard when it
// holds what vardeko put there) and asks for the master password until it
// is typed: then KEY_RESUMED, and the prompt that waited is drawn again,
// the unsaved changes still there. Ctrl+C or Ctrl+D ends vardeko, after the
// unsaved-changes warning when there are any: then KEY_NONE, with the exit
// status in `left_with`.
int lock_dialogue(Console& console, const OpenVault& vault, std::optional<int>& left_with);

}  // namespace vardeko
