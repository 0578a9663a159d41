/*
 * Holds the one table that says which words vardeko understands, and answers lookups in it. Each
 * row ties a word to its routine and to the texts shown for it, and says whether the word works in
 * the dialogue, from the program's arguments, or in both. One function hands out the whole table;
 * the two lookups search it by word, each passing over the rows that do not belong to its side. No
 * command runs here: a lookup returns a pointer to a row, whose run is the routine to call. The
 * table is constant and lasts as long as the program, so those pointers stay good.
 */
#include "console/commands/commands.h"

namespace vardeko {

namespace {

using Kind = OneShotUse::Kind;

// Rows that set a flag name every member, so that a `false` says what it
// turns off.
const Command COMMANDS[] = {
    {"save", "save   - Outputs (and overrwrites) the database file",
     "writes the vault file, keeping what another vardeko saved meanwhile", run_save},
    {"get", "get    - Copies a database key's value (password) to the clipboard",
     "copies a login key's password to the clipboard", run_get,
     OneShotUse{"KEY [FIELD]", 1, 2, "copies KEY's password, or FIELD's value, to the clipboard, as get does",
                Kind::Reads}},
    {"set", "set    - Enters a new key pair into the database", "files a password under a login key", run_set,
     OneShotUse{"KEY", 1, 1, "files a password typed twice, or a line of standard input", Kind::ChangesEntries}},
    {"print", "print  - Prints all the keys that exist in the database", "lists the login keys, never the passwords",
     run_print, OneShotUse{"", 0, 0, "writes the login keys, one a line", Kind::Reads}},
    {"reset", "reset  - Resets the master password",
     "changes the master password (the file keeps the old one until save)", run_reset},
    {"menu", "menu   - Shows this menu", "shows the commands", run_menu},
    {"exit", "exit   - Exits the program (does NOT save)", "leaves without saving", run_exit},
    {"seal", "seal   - Protects the database file with strong encryption",
     "protects the file with strong encryption from the next save on", run_seal,
     OneShotUse{.arguments = "",
                .least = 0,
                .most = 0,
                .help = "saves the vault sealed",
                .kind = Kind::ChangesFormat,
                .through_session = false}},
    {"unseal", "unseal - Writes the database file in the legacy format at the next save",
     "writes the file in the legacy format again from the next save on", run_unseal,
     OneShotUse{.arguments = "",
                .least = 0,
                .most = 0,
                .help = "saves the vault in the legacy format, after a question",
                .kind = Kind::ChangesFormat,
                .through_session = false}},
    {"delete", "delete - Deletes a key pair from the database", "removes a login key and its password", run_delete,
     OneShotUse{"KEY", 1, 1, "removes KEY and its password, after a question", Kind::ChangesEntries}},
    {"rename", "rename - Renames a database key", "files a password under another login key", run_rename,
     OneShotUse{"KEY NEW", 2, 2, "files KEY's password under NEW", Kind::ChangesEntries}},
    {"find", "find   - Prints the keys that contain a text",
     "lists the login keys that contain a text, whatever its case, or those tagged a word (tag:WORD) or past "
     "their expiry date (--expired)",
     run_find,
     OneShotUse{"TEXT", 1, 1,
                "writes the login keys that contain TEXT, whatever its case (user:, url:, notes:, group: before it: "
                "in that field alone; tag:WORD: the entries tagged WORD; --expired: the entries past their expiry "
                "date)",
                Kind::Reads}},
    {"gen", "gen    - Generates a new random password for a key",
     "files a random password, or a passphrase of words, under a key and copies it to the clipboard", run_gen,
     OneShotUse{"KEY [LENGTH|words [N]]", 1, 3,
                "files a random password (LENGTH: 16, 20a letters and digits, 6d digits; 16 without it), or a "
                "passphrase of N words (4 to 20, 6); gen --print [LENGTH|words [N]] writes one instead, filed "
                "nowhere (asking first on a screen)",
                Kind::ChangesEntries}},
    {"import", "import - Adds the entries of another keeper's CSV export or KeePass database",
     "adds the entries of a CSV file exported by vardeko, KeePassXC, Bitwarden, Chrome or Firefox (- standard "
     "input), of Bitwarden's JSON export, or of a KeePass database or XML export",
     run_import,
     OneShotUse{"FILE", 1, 1,
                "adds the entries of another keeper's CSV export (- standard input), Bitwarden's JSON export or "
                "a KeePass database, after a summary and a question",
                Kind::ChangesEntries}},
    {"export", "export - Writes every entry to a CSV file (plain text) or a KeePass database",
     "writes every entry to a CSV file that other keepers import, or to a KeePass database (FILE.kdbx), "
     "after a question",
     run_export,
     OneShotUse{"[--format csv|kdbx] [--bom|--no-bom] FILE", 1, 4,
                "writes every entry to FILE as CSV (- standard output), or as a KeePass database when FILE ends "
                "in .kdbx or with --format kdbx, after a question; --bom begins the CSV file with the mark Excel "
                "needs to read it as UTF-8 (on by default on Windows, where --no-bom leaves it out)",
                Kind::Reads}},
    {"show", "show   - Shows every field of an entry, the password after a question",
     "shows an entry's fields, tags, expiry, attachments and times, secrets as ****, then the password after a "
     "question",
     run_show,
     OneShotUse{"KEY [FIELD|--fields|--attachment NAME|--version N [--attachment NAME]]", 1, 5,
                "writes KEY's password, or FIELD's value, or every field that is not secret as name: value lines, or "
                "the bytes of the attachment NAME, or every field of earlier version N, secrets as ****, or that "
                "version's attachment NAME (asks on a screen before a secret)",
                Kind::Reads}},
    {"edit", "edit   - Changes the fields of an entry (user name, URL, notes...)",
     "changes an entry's user name, URL, notes, group, one-time code, tags, expiry date and fields of its own",
     run_edit,
     OneShotUse{"KEY FIELD [VALUE]", 2, 3,
                "sets FIELD (- clears it; tags: words separated by commas or blanks; expires: a date, YYYY-MM-DD); "
                "without VALUE, or for a secret field, from a line of standard input or a prompt",
                Kind::ChangesEntries}},
    {"history", "history- Lists an entry's earlier versions and what changed in each",
     "lists an entry's earlier versions, when each was replaced and which fields changed; history KEY N copies the "
     "Nth's password",
     run_history,
     OneShotUse{"KEY [N]", 1, 2,
                "lists KEY's earlier versions, when each was replaced and which fields changed, or writes the Nth's "
                "password (asks on a screen)",
                Kind::Reads}},
    {"merge", "merge  - Merges another copy of the vault, or a KeePass database",
     "merges another copy of the vault (a synced folder's conflict copy, a backup) or a KeePass database, field "
     "by field, the later change of each winning, after a summary and a question",
     run_merge,
     OneShotUse{.arguments = "FILE",
                .least = 1,
                .most = 1,
                .help = "merges another copy of the vault or a KeePass database (--conflicts: the sync clients' "
                        "conflict copies beside it), after a summary and a question",
                .kind = Kind::ChangesEntries,
                .through_session = false}},
    {"totp", "totp   - Copies an entry's one-time code to the clipboard",
     "copies an entry's one-time code (TOTP or HOTP, from its otp field) to the clipboard, and says how long it "
     "holds",
     run_totp,
     OneShotUse{"KEY", 1, 1, "writes KEY's one-time code (a counter-based one moves the entry's counter on)",
                Kind::ChangesEntries}},
    {"attach", "attach - Keeps a file in an entry (a key file, a scan...)",
     "keeps a file in an entry under a name (the file's own unless another is given), up to 16 MiB", run_attach,
     OneShotUse{"KEY FILE [NAME]", 2, 3,
                "keeps FILE in KEY's entry, named NAME or as the file is, up to 16 MiB (one of that name is replaced "
                "after a question); show KEY --attachment NAME writes it out",
                Kind::ChangesEntries}},
    {"detach", "detach - Removes a file kept in an entry", "removes a file kept in an entry, after a question",
     run_detach,
     OneShotUse{"KEY NAME", 2, 2, "removes the attachment NAME from KEY's entry, after a question",
                Kind::ChangesEntries}},
    {"health", "", "", run_health,
     OneShotUse{"[--pwned FILE] [--older-than AGE] [--json]", 0, 5,
                "lists the entries whose passwords to change first: exposed (in a Pwned Passwords FILE), reused, "
                "weak, expired, insecure (http://) and old (unchanged for AGE: 90d, 26w, 2y; 1y without it), never "
                "a password",
                Kind::Reads},
     false},
    {.word = "ssh-add",
     .run = run_ssh_add,
     .one_shot = OneShotUse{.arguments = "KEY [NAME] [--lifetime DURATION] [--confirm] [--remove]",
                            .least = 1,
                            .most = 5,
                            .help = "adds the private key in KEY's attachment (NAME, or the one that holds a key) "
                                    "to the SSH agent, the entry's password its passphrase; kept for DURATION "
                                    "(30s, 10m, 2h; up to 24h) or confirmed before each use; --remove takes it "
                                    "out again",
                            .kind = Kind::Reads},
     .in_dialogue = false},
    {"help", "", "shows the commands, as menu does", run_help},
    {.word = "create",
     .run = run_create,
     .one_shot = OneShotUse{.arguments = "[--sealed]",
                            .least = 0,
                            .most = 1,
                            .help = "makes a new vault where there is none, sealed with --sealed",
                            .kind = Kind::CreatesVault,
                            .through_session = false},
     .in_dialogue = false},
    {.word = "unlock",
     .run = run_unlock,
     .one_shot = OneShotUse{.arguments = "[--for DURATION]",
                            .least = 0,
                            .most = 2,
                            .help = "keeps the vault unlocked for one-shot commands in a session of its own until it "
                                    "goes unused for DURATION (30s, 10m, 2h; up to 24h; 15m without it)",
                            .kind = Kind::Reads},
     .in_dialogue = false},
    {.word = "git-setup",
     .run = run_git_setup,
     .one_shot = OneShotUse{.arguments = "",
                            .least = 0,
                            .most = 0,
                            .help = "in a git working tree, has git merge the vault with git-merge and show its "
                                    "changes with git-diff: writes .gitattributes and this clone's configuration",
                            .kind = Kind::Git},
     .in_dialogue = false},
    {.word = "git-merge",
     .run = run_git_merge,
     .one_shot = OneShotUse{.arguments = "BASE OURS THEIRS PATH",
                            .least = 4,
                            .most = 4,
                            .help = "git's merge driver (%O %A %B %P): merges OURS and THEIRS against BASE into OURS "
                                    "with the key of PATH's session or the password typed; 1 leaves it conflicted",
                            .kind = Kind::Git},
     .in_dialogue = false},
    {.word = "git-diff",
     .run = run_git_diff,
     .one_shot = OneShotUse{.arguments = "FILE",
                            .least = 1,
                            .most = 1,
                            .help = "git's text conversion: FILE's entries a line each, with a short keyed digest "
                                    "for each secret and attachment, under a session's key; else what the file is",
                            .kind = Kind::Git},
     .in_dialogue = false},
    {.word = "lock",
     .run = run_lock,
     .one_shot = OneShotUse{.arguments = "",
                            .least = 0,
                            .most = 0,
                            .help = "ends every session (with --vault, that vault's): the next command asks for the "
                                    "password",
                            .kind = Kind::Sessions},
     .in_dialogue = false},
    {.word = "status",
     .run = run_status,
     .one_shot = OneShotUse{.arguments = "",
                            .least = 0,
                            .most = 0,
                            .help = "writes which vaults are unlocked and for how long they stay so unused",
                            .kind = Kind::Sessions},
     .in_dialogue = false},
};

}  // namespace

// The span covers every row, also those that one side cannot use, so whoever walks it has to
// filter. A row with an empty menu_line, such as help or lock, has nothing to show in a menu;
// in_dialogue tells whether the dialogue takes the word, and one_shot whether the program's
// arguments do. The rows come in the order they are written above, so moving a row moves it in
// whatever is listed from the span.
std::span<const Command> commands() {
    // The array's length goes into the span by itself, so a new row needs no count changed. Rows
    // without field names depend on the order of the members in Command and OneShotUse: health
    // ends with a bare false, which lands in in_dialogue because that member comes last. A member
    // left out takes its default, so a row that sets neither one_shot nor in_dialogue is open to
    // the dialogue and closed to the arguments. run has no default in Command: a row that left it
    // out would hold a null pointer.
    return COMMANDS;
}

// Finds a row that the dialogue may run. For get, this and find_one_shot_command return the same
// row; save is found here alone; lock is in the table but gives null here, because its in_dialogue
// is false. Null therefore means either an unknown word or one for the arguments alone, and the
// result has to be checked before it is used.
const Command* find_dialogue_command(std::string_view word) {
    // Each row is taken by reference because its address is returned below: a copy would end with
    // its pass of the loop and leave the caller a dangling pointer. Rows are tried from the top
    // and the first match wins. No word stands in the table twice; a second dialogue row with the
    // same word would never be reached.
    for (const Command& command : COMMANDS) {
        // The comparison takes the whole word, byte by byte: Get, ge, or get with a blank after it
        // all miss, and an empty word matches no row. Any trimming or change of case has to happen
        // before the call.
        if (command.in_dialogue && command.word == word) {
            return &command;
        }
    }
    return nullptr;
}

// Finds a row that may run as one command from the arguments. How many words follow is not checked
// here; the row's one_shot carries least and most for that. For gen they are 1 and 3, which fits
// gen KEY (1), gen KEY 20a (2) and gen KEY words 6 (3). Whoever changes a command's arguments text
// has to keep these two numbers in step with it.
const Command* find_one_shot_command(std::string_view word) {
    for (const Command& command : COMMANDS) {
        // The optional is tested only for holding something, whatever its kind, so one_shot of a
        // row returned from here can be read without another check. in_dialogue plays no part: it
        // is true for get and false for lock, and both are found.
        if (command.one_shot && command.word == word) {
            return &command;
        }
    }
    // save, reset, menu, exit and help end here just as a misspelt word does, since their rows
    // have no one_shot. find_dialogue_command can tell the two cases apart: it returns a row for
    // save and null for sav.
    return nullptr;
}

}  // namespace vardeko
