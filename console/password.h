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
    // Keys that the entry's PasswordKeys do not take were typed, and left
    // out.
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

// Reads a password key by key without echo, one '*' per character, taking
// the characters `keys` allows. With `verify` the user types it twice until
// both agree; a first entry that holds keys left out, or that `rule`
// refuses, is refused at once, before the second is asked for. With
// console.passwords set, one line is read from there instead, under the
// same rules, and a refused one ends the entry.
PasswordEntry read_password(Console& console, bool verify, PasswordKeys keys, const PasswordRule& rule = nullptr);

// One password typed at the terminal after `prompt`, as read_password
// takes it there.
PasswordEntry enter_password_at(Console& console, const std::string& prompt, PasswordKeys keys);

// Opens `file` with a typed `password` as open_vault does. A sealed
// vault's master password may have been typed when only printable ASCII
// was taken, its other characters left out: a wrong one that holds such
// characters is tried again without them, and `password` becomes what
// opened the vault.
Opened open_with_typed_password(Secret& password, VaultFile& file, Database& database, SealKey& key,
                                SealedStamp* stamp = nullptr);

// The keys that go into a password of a vault whose file is sealed or not.
PasswordKeys password_keys_for(bool sealed);

// Whether every byte of `password` is printable ASCII, as the legacy
// format's master password must be to be typed again.
bool is_printable_ascii(std::string_view password);

// The printable ASCII of `password` alone: what the same keys gave when
// every password was read as PasswordKeys::PrintableAscii.
Secret printable_ascii_part(const Secret& password);

// Said after "Invalid password..." when the check record beside `file`
// refused a password that the file itself would have asked about (see
// Opened), the first time only (`told` remembers): a record someone changed
// must not lock the master password out without a word on the way out.
void explain_record_refusal(Console& console, const VaultFile& file, const Opened& opened, bool& told);

// Asks for the master password that `file` is under, until one opens it
// as a vault (then `database` holds its entries) or the user backs out:
// Ctrl+C or Ctrl+D (the entry's end says which), or Enter alone (an empty
// password).
PasswordEntry ask_file_password(Console& console, const VaultFile& file, Database& database);

}  // namespace vardeko
