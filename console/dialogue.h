#pragma once

#include <ostream>

#include "console/console.h"
#include "console/open_vault.h"
#include "vault/database.h"

namespace vardeko {

// Returns the process's exit status: 0 after "exit" or at the end of standard
// input, non-zero when passwords cannot be read or the vault cannot be opened.
int run_console(Console& console, OpenVault& vault);

void print_menu(std::ostream& out);

// Lists the keys, one a line, never the passwords; `shown`: as visible_text
// shows them.
void print_keys(std::ostream& out, const Database& database, bool shown = true);

}  // namespace vardeko
