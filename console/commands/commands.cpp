#include "console/commands/commands.h"

namespace vardeko {

namespace {

const Command COMMANDS[] = {
    {"save", "save   - Outputs (and overrwrites) the database file",
     "writes the vault file, keeping what another vardeko saved meanwhile", run_save},
    {"get", "get    - Copies a database key's value (password) to the clipboard",
     "copies a login key's password to the clipboard", run_get},
    {"set", "set    - Enters a new key pair into the database", "files a password under a login key", run_set},
    {"print", "print  - Prints all the keys that exist in the database", "lists the login keys, never the passwords",
     run_print},
    {"reset", "reset  - Resets the master password",
     "changes the master password (the file keeps the old one until save)", run_reset},
    {"menu", "menu   - Shows this menu", "shows the commands", run_menu},
    {"exit", "exit   - Exits the program (does NOT save)", "leaves without saving", run_exit},
    {"seal", "seal   - Protects the database file with strong encryption",
     "protects the file with strong encryption from the next save on", run_seal},
    {"unseal", "unseal - Writes the database file in the legacy format at the next save",
     "writes the file in the legacy format again from the next save on", run_unseal},
    {"delete", "delete - Deletes a key pair from the database", "removes a login key and its password", run_delete},
    {"rename", "rename - Renames a database key", "files a password under another login key", run_rename},
    {"find", "find   - Prints the keys that contain a text",
     "lists the login keys that contain a text, whatever its case", run_find},
    {"gen", "gen    - Generates a new random password for a key",
     "files a random password under a key and copies it to the clipboard", run_gen},
    {"import", "import - Adds the entries of another keeper's CSV export",
     "adds the entries of a CSV file exported by vardeko, KeePassXC, Bitwarden, Chrome or Firefox", run_import},
    {"export", "export - Writes every entry to a CSV file, in plain text",
     "writes every entry to a CSV file that other keepers import, after a question", run_export},
    {"help", "", "shows the commands, as menu does", run_help},
};

}  // namespace

std::span<const Command> commands() {
    return COMMANDS;
}

}  // namespace vardeko
