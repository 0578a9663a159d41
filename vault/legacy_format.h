#pragma once

#include <string>
#include <string_view>

#include "vault/database.h"
#include "vault/digest.h"
#include "platform/secret.h"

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
// be part of either in this format (the sealed format's records can hold
// them).
bool holds_separator(std::string_view text);

// The keys of the entries that hold a separator, for saying why the table
// cannot be written in this format: "Key <a,b>, Key <mail>", the list cut
// after a few with a count of the rest; empty when there are none.
std::string keys_legacy_cannot_store(const Database& database);

// The keys of the entries whose passwords hold bytes outside ASCII, named
// the same way: a file holding one does not read as a vault vardeko wrote
// (a password typed for a legacy vault never held any), so every open of
// it would ask whether to open it anyway.
std::string keys_with_passwords_outside_ascii(const Database& database);

enum class LoadResult {
    WrongPassword,
    Loaded,
    // The password turns the first bytes into the marker, but what follows
    // does not read as a vault that vardeko wrote: a password that only
    // begins like the master password does this, and so can an old or
    // damaged file. The entries were added all the same.
    Doubtful,
    // A sealed file that the password opens but whose contents fail
    // authentication: changed since vardeko wrote it.
    Damaged,
};

// Decrypts a file's bytes and adds its entries to the table, which replace
// entries with the same keys. On Loaded the table has taken the bytes over,
// decrypted in place, and `contents` is left empty; otherwise `contents` is
// as it was (so another password can be tried), and on WrongPassword the
// table is untouched.
LoadResult unlock_database(std::string_view password, Secret& contents, Database& database);
LoadResult unlock_database(std::string_view password, Secret&& contents, Database& database);

// The digest (digest.h) of the file that holds the decrypted `plaintext`
// under the (non-empty) `password`, ciphered a piece at a time rather than
// copied whole.
std::size_t digest_of_file(std::string_view password, std::string_view plaintext);

// The file's bytes for a table under a (non-empty) master password.
Secret seal_database(std::string_view master_password, const Database& database);

// The same, but empty when an entry holds a separator, which the next load
// would split (keys_legacy_cannot_store names them). One counting pass
// over the plaintext tells.
Secret seal_database_if_storable(std::string_view master_password, const Database& database);

// The plaintext both formats hold: the marker, then the records, with
// `room_before` and `room_after` zero bytes around it for a caller's own.
Secret records_of(const Database& database, std::size_t room_before = 0, std::size_t room_after = 0);

// Adds the records that `buffer` holds from `start` to `end` (the marker
// already checked) to the table, which takes the buffer over. False, with
// the table and the buffer untouched, when a record is not one key and
// one password (no ',', or a second one): a file that is authenticated
// cannot hold such a record unless its writer was faulty, and dropping or
// cutting it would lose the entry at the next save.
bool take_records(Secret&& buffer, std::size_t start, std::size_t end, Database& database);

}  // namespace vardeko
