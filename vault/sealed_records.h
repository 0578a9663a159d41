#pragma once

// The sealed file's plaintext: the entries with their details and the
// deletions, each field with its length, so that any byte may be part of
// one.

#include <cstddef>
#include <cstdint>
#include <string_view>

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

// Reads the records of version 2 (key and password) or of version 3 and
// later (with the details, a count before the entries and the deletions
// after) from `start` to `end` of a buffer as it is decrypted, a piece at a
// time while each is in the cache. Each entry is moved down over its
// lengths where it lies into the table's own form (key, separator,
// password, details), so that the buffer becomes the table's with no copy.
class LengthPrefixedReader {
public:
    LengthPrefixedReader(char* bytes, std::size_t start, std::size_t end, std::uint8_t version);

    // The bytes before `decrypted` are there: takes the entries that lie
    // whole before it. False when one does not parse, nor can with more:
    // a length runs past the end, the keys do not ascend strictly, as
    // vardeko writes them, or details do not parse.
    bool take(std::size_t decrypted);

    // Every byte decrypted and taken, and authentic: reads the deletions,
    // and the table takes over `buffer`, whose bytes these are. False, the
    // table untouched, when they do not parse.
    bool finish(Secret&& buffer, Database& database);

private:
    char* bytes_;
    std::size_t in_;
    std::size_t out_;
    std::size_t end_;
    bool counted_;
    std::uint8_t version_;
    bool count_read_ = false;
    std::size_t count_ = 0;
    Database::Slots slots_;
    std::string_view previous_key_;
    std::uint64_t previous_word_ = 0;
};

}  // namespace vardeko
