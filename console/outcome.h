#pragma once

// How a command ends, and the exit statuses a run ends with.

namespace vardeko {

// What a command leaves the loop to do next. The loop goes on after the
// last five as after Continue; a one-shot command turns them into its exit
// status.
enum class Step {
    Continue,
    Quit,
    NoTerminal,
    // The key named does not exist, or no key contains the text.
    NoSuchKey,
    // A word or password given cannot be used; the command said why.
    Refused,
    // Ctrl+C inside the command.
    Cancelled,
    // Ctrl+D at a password prompt inside the command: stopped with nothing
    // changed, as a question answered no.
    Ended,
    // What the command is for cannot be done on this system (no clipboard
    // took the password, the vault cannot be sealed here); the command
    // said why.
    NotDoneHere,
    // Another file the command reads (a KeePass database to import or
    // merge) cannot be used: damaged, of a kind vardeko does not do, or
    // asking more than any real one; the command said why.
    FileUnusable,
    // That file's password or key file, read from --other-password-fd,
    // is wrong: there is no second try.
    WrongOtherPassword,
    // health found passwords to change.
    Findings,
    // git's merge driver left the file to git as conflicted, ours as it
    // was; it said why.
    NotMerged,
};

// Exit statuses.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_NO_SUCH_KEY = 1;
inline constexpr int EXIT_NO_TERMINAL = 2;
inline constexpr int EXIT_USAGE = 2;
inline constexpr int EXIT_VAULT_UNUSABLE = 3;
inline constexpr int EXIT_OUT_OF_MEMORY = 4;
// Read from --password-fd, which gives one try.
inline constexpr int EXIT_WRONG_PASSWORD = 5;
inline constexpr int EXIT_SAVE_FAILED = 6;
// A script must not take a password that reached no clipboard, or a vault
// that stayed unsealed, for done.
inline constexpr int EXIT_NOT_DONE_HERE = 7;
// health listed passwords to change: a script can tell a vault in need of
// care from a clean one, and both from a failure.
inline constexpr int EXIT_FINDINGS = 8;
// What git takes from a merge driver for a conflict: it marks the file
// conflicted and keeps ours.
inline constexpr int EXIT_NOT_MERGED = 1;
// As a shell reports a program ended by Ctrl+C.
inline constexpr int EXIT_CANCELLED = 130;

}  // namespace vardeko
