#pragma once

#include "console/console.h"
#include "vault/database.h"

// Asks for a login key and puts its password on the clipboard. False when
// standard input ended before the key was typed.
bool run_get(Console& console, const Database& database);
