#pragma once

// The sealed file's plaintext: the entries with their details and the
// deletions, each field with its length, so that any byte may be part of
// one.

#include <cstddef>
#include <cstdint>

#include "platform/secret.h"
#include "vault/database.h"

namespace vardeko {

// The current version's plaintext: the marker, the number of entries,
// each entry in key order as the key's length and the key, the password's
// length and the password, the details' length and the details; then the
// number of deletions and each as the key's length, the key and the time.
// `room_before` and `room_after` zero bytes around it. Throws
// std::length_error for a field longer than the format's lengths hold.
Secret length_prefixed_records(const Database& database, std::size_t room_before, std::size_t room_after);

// Takes the records from `start` to `end` of `buffer` into the table:
// version 2's (key and password) or version 3's (with the details, a count
// before the entries and the deletions after), moved down where they lie,
// so the buffer becomes the table's with no copy. False, the table
// untouched, when they do not parse.
bool take_length_prefixed_records(Secret&& buffer, std::size_t start, std::size_t end, std::uint8_t version,
                                  Database& database);

}  // namespace vardeko
