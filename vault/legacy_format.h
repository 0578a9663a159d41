#pragma once

#include <string>
#include <string_view>

#include "vault/database.h"
#include "vault/secret.h"

// The vault file as vardeko has always written it: the marker, then the
// records "key,password" joined by ':', all of it XORed with the master
// password repeated over its length.

namespace vardeko {

// Known plaintext at the start of every vault: a password is right when the
// decrypted file begins with it. Every existing file depends on its value.
extern const std::string DATABASE_MARKER;

// Repeating-key XOR. An empty key leaves the data as it is; callers never pass one.
Secret xor_cipher(std::string_view key, Secret data);

// Keys and passwords are stored without escaping, so these two bytes cannot
// be part of either.
bool holds_separator(std::string_view text);

enum class LoadResult {
    WrongPassword,
    Loaded,
    // The password turns the first bytes into the marker, but what follows
    // does not read as a vault that vardeko wrote: a password that only
    // begins like the master password does this, and so can an old or
    // damaged file. The entries were added all the same.
    Doubtful,
};

// Decrypts a file's bytes and adds its entries to the table, which replace
// entries with the same keys. On Loaded the table has taken the bytes over,
// decrypted in place, and `contents` is left empty; otherwise `contents` is
// as it was (so another password can be tried), and on WrongPassword the
// table is untouched.
LoadResult unlock_database(std::string_view password, Secret& contents, Database& database);
LoadResult unlock_database(std::string_view password, Secret&& contents, Database& database);

// The file's bytes for a table under a (non-empty) master password.
Secret seal_database(std::string_view master_password, const Database& database);

}  // namespace vardeko
