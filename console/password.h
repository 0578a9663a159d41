#pragma once

#include <functional>
#include <optional>
#include <string>

#include "console/console.h"
#include "console/outcome.h"
#include "vault/vault_file.h"

namespace vardeko {

// Mismatching second entries after which the first entry is thrown away.
inline constexpr int MAX_VERIFY_ATTEMPTS = 3;

enum class EntryEnd {
    Typed,
    // Ctrl+C at the prompt.
    Cancelled,
    // Ctrl+D (Ctrl+Z on Windows) on an empty entry.
    Ended,
    // No terminal, or it went away during entry.
    NoTerminal,
    // Read from a line that cannot be used (the reader said why): a line
    // cannot be asked for again.
    Refused,
};

struct PasswordEntry {
    EntryEnd end;
    Secret password;
    // Keys outside printable ASCII were typed, and left out.
    bool left_out_keys = false;
};

// Says why a first entry cannot be taken, or nothing when it can.
using PasswordRule = std::function<std::optional<std::string>(const Secret&)>;

// A master password keys the cipher, so it cannot be empty.
std::optional<std::string> refuse_master_password(const Secret& password);

// The file stores passwords without escaping.
std::optional<std::string> refuse_stored_password(const Secret& password);

// After a password entry in a command that did not end with Enter: Ctrl+C,
// Ctrl+D or a refused line ends the command with nothing changed, and the
// first two say so.
Step step_after(Console& console, EntryEnd end);

// Reads a password key by key without echo, one '*' per byte. With `verify`
// the user types it twice until both agree; a first entry that `rule`
// refuses is refused at once, before the second is asked for. With
// console.passwords set, one line is read from there instead, under the
// same rules, and a refused one ends the entry.
PasswordEntry read_password(Console& console, bool verify, const PasswordRule& rule = nullptr);

// Said after "Invalid password..." when the check record beside `file`
// refused a password that the file itself would have asked about (see
// Opened), the first time only (`told` remembers): a record someone changed
// must not lock the master password out without a word on the way out.
void explain_record_refusal(Console& console, const VaultFile& file, const Opened& opened, bool& told);

}  // namespace vardeko
