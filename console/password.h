#pragma once

#include <optional>
#include <string>

#include "console/console.h"

// Mismatching second entries after which the first entry is thrown away.
inline constexpr int MAX_VERIFY_ATTEMPTS = 3;

inline constexpr int KEY_ENTER = 13;
inline constexpr int KEY_BACKSPACE = 8;

// Reads a password key by key without echo, one '*' per byte. With `verify`
// the user types it twice until both agree. nullopt when there is no
// terminal or it went away during entry.
std::optional<Secret> read_password(Console& console, bool verify);
