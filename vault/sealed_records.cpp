// The sealed file's plaintext after its marker: the entries, their
// details and the deletions, each length-prefixed (doc/sealed-format.md).

#include "vault/sealed_records.h"

#include <cstring>
#include <stdexcept>
#include <vector>

#include "vault/entry_details.h"
#include "vault/key_order.h"
#include "vault/legacy_format.h"
#include "vault/little_endian.h"

namespace vardeko {

namespace {

const std::size_t LENGTH_SIZE = 4;

const std::size_t TIME_SIZE = 8;
// The largest key or password the format's lengths hold. Only a legacy
// file could bring a longer one (none can be typed); sealing it fails as
// running out of memory does.
const std::uint64_t MAX_FIELD = 0xffffffff;

}  // namespace

Secret length_prefixed_records(const Database& database, std::size_t room_before, std::size_t room_after) {
    std::size_t length = room_before + DATABASE_MARKER.size() + 2 * LENGTH_SIZE + room_after;
    for (const Database::Entry entry : database) {
        if (entry.key.size() > MAX_FIELD || entry.password.size() > MAX_FIELD || entry.details.size() > MAX_FIELD) {
            throw std::length_error("an entry too long for the sealed format");
        }
        length += 3 * LENGTH_SIZE + entry.key.size() + entry.password.size() + entry.details.size();
    }
    for (const auto& [key, when] : database.deletions()) {
        length += LENGTH_SIZE + key.size() + TIME_SIZE;
    }
    if (database.size() > MAX_FIELD || database.deletions().size() > MAX_FIELD) {
        throw std::length_error("too many entries for the sealed format");
    }
    Secret plaintext;
    plaintext.reserve(length);
    plaintext.append(room_before, '\0');
    plaintext += DATABASE_MARKER;
    char size[TIME_SIZE];
    const auto append_sized = [&plaintext, &size](std::string_view bytes) {
        write_u32(size, static_cast<std::uint32_t>(bytes.size()));
        plaintext.append(size, LENGTH_SIZE);
        plaintext += bytes;
    };
    write_u32(size, static_cast<std::uint32_t>(database.size()));
    plaintext.append(size, LENGTH_SIZE);
    for (const Database::Entry entry : database) {
        append_sized(entry.key);
        append_sized(entry.password);
        append_sized(entry.details);
    }
    write_u32(size, static_cast<std::uint32_t>(database.deletions().size()));
    plaintext.append(size, LENGTH_SIZE);
    for (const auto& [key, when] : database.deletions()) {
        append_sized(key);
        write_le(size, static_cast<std::uint64_t>(when), TIME_SIZE);
        plaintext.append(size, TIME_SIZE);
    }
    plaintext.append(room_after, '\0');
    return plaintext;
}

namespace {

// Moves `size` bytes down from `from` to `to`, below it, where `from` has
// at least 16 bytes after them before `limit`. Most keys and passwords are
// short: these go 16 bytes at a time, inline, each piece read before it is
// written, and the last piece's bytes past `size` land where the next
// bytes moved down will go, which a gap of 16 or more keeps from the bytes
// still to be read. The rest go through memmove.
void move_down(char* to, const char* from, std::size_t size, const char* limit) {
    const std::size_t PIECE = 16;
    if (size > 4 * PIECE || from - to < static_cast<std::ptrdiff_t>(PIECE) ||
        limit - from < static_cast<std::ptrdiff_t>(size + PIECE)) {
        std::memmove(to, from, size);
        return;
    }
    for (std::size_t at = 0; at < size; at += PIECE) {
        char piece[PIECE];
        std::memcpy(piece, from + at, PIECE);
        std::memcpy(to + at, piece, PIECE);
    }
}

// Where an entry's key, password and details are, and where the next
// entry begins.
struct Fields {
    std::size_t key_at = 0;
    std::size_t key_size = 0;
    std::size_t password_at = 0;
    std::size_t password_size = 0;
    std::size_t details_at = 0;
    std::size_t details_size = 0;
    std::size_t next = 0;
};

// The entry at `at` of `bytes`, when it lies whole before `limit`.
bool entry_before(const char* bytes, std::size_t at, std::size_t limit, bool counted, Fields& fields) {
    // A length, and that many bytes after it.
    const auto sized = [&](std::size_t& place, std::size_t& size) {
        if (limit - at < LENGTH_SIZE) {
            return false;
        }
        size = read_u32(std::string_view(bytes + at, LENGTH_SIZE), 0);
        place = at += LENGTH_SIZE;
        if (limit - at < size) {
            return false;
        }
        at += size;
        return true;
    };
    if (!sized(fields.key_at, fields.key_size) || !sized(fields.password_at, fields.password_size)) {
        return false;
    }
    fields.details_at = at;
    if (counted && !sized(fields.details_at, fields.details_size)) {
        return false;
    }
    fields.next = at;
    return true;
}

}  // namespace

LengthPrefixedReader::LengthPrefixedReader(char* bytes, std::size_t start, std::size_t end, std::uint8_t version)
    : bytes_(bytes), in_(start), out_(start), end_(end), counted_(version >= 3), version_(version) {}

bool LengthPrefixedReader::take(std::size_t decrypted) {
    // An entry cut off by the bytes decrypted so far waits for the next
    // piece; one cut off by the end never parses.
    const bool whole = decrypted == end_;
    if (counted_ && !count_read_) {
        if (decrypted - in_ < LENGTH_SIZE) {
            return !whole;
        }
        count_ = read_u32(std::string_view(bytes_ + in_, LENGTH_SIZE), 0);
        in_ += LENGTH_SIZE;
        // No more than the entries of three lengths each that can follow.
        if (count_ > (end_ - in_) / (3 * LENGTH_SIZE)) {
            return false;
        }
        count_read_ = true;
        slots_.reserve(count_);
    }
    // Held here rather than in the members, which each call out of the loop
    // would make it store an entry at a time.
    std::size_t in = in_;
    std::size_t out = out_;
    std::string_view previous_key = previous_key_;
    std::uint64_t previous_word = previous_word_;
    const auto keep = [&] {
        in_ = in;
        out_ = out;
        previous_key_ = previous_key;
        previous_word_ = previous_word;
    };
    const char* const limit = bytes_ + end_;
    while (counted_ ? slots_.size() < count_ : in < end_) {
        Fields fields;
        if (!entry_before(bytes_, in, decrypted, counted_, fields)) {
            keep();
            return !whole;
        }
        const std::string_view key(bytes_ + fields.key_at, fields.key_size);
        // The bytes after a key are read too, but decide nothing.
        const std::uint64_t word = first_eight(key.data(), end_ - fields.key_at);
        if (!slots_.empty() && !key_precedes(previous_key, previous_word, key, word)) {
            return false;
        }
        if (fields.details_size > 0 &&
            !details_parse(std::string_view(bytes_ + fields.details_at, fields.details_size), version_ == 3)) {
            return false;
        }
        // Never past the bytes still to be read: `out` trails `in` by the
        // lengths of a record less one separator.
        char* const to = bytes_ + out;
        move_down(to, key.data(), fields.key_size, limit);
        to[fields.key_size] = ',';
        char* const password = to + fields.key_size + 1;
        move_down(password, bytes_ + fields.password_at, fields.password_size, limit);
        if (fields.details_size > 0) {
            move_down(password + fields.password_size, bytes_ + fields.details_at, fields.details_size, limit);
        }
        slots_.push_back({to, password, password + fields.password_size, fields.details_size});
        previous_key = std::string_view(to, fields.key_size);
        previous_word = word;
        out += fields.key_size + 1 + fields.password_size + fields.details_size;
        in = fields.next;
    }
    keep();
    return true;
}

bool LengthPrefixedReader::finish(Secret&& buffer, Database& database) {
    if (!take(end_)) {
        return false;
    }
    Deletions deletions;
    if (counted_) {
        if (end_ - in_ < LENGTH_SIZE) {
            return false;
        }
        const std::size_t deleted = read_u32(buffer, in_);
        in_ += LENGTH_SIZE;
        if (deleted > (end_ - in_) / (LENGTH_SIZE + TIME_SIZE)) {
            return false;
        }
        for (std::size_t i = 0; i < deleted; ++i) {
            if (end_ - in_ < LENGTH_SIZE) {
                return false;
            }
            const std::size_t key_size = read_u32(buffer, in_);
            in_ += LENGTH_SIZE;
            if (end_ - in_ < key_size || end_ - in_ - key_size < TIME_SIZE) {
                return false;
            }
            const std::string_view key(bytes_ + in_, key_size);
            const std::uint64_t when = read_u64(buffer, in_ + key_size);
            if (!deletions.empty() && !(std::string_view(deletions.rbegin()->first) < key)) {
                return false;
            }
            deletions.emplace_hint(deletions.end(), std::string(key), static_cast<std::int64_t>(when));
            in_ += key_size + TIME_SIZE;
        }
        if (in_ != end_) {
            return false;
        }
    }
    wipe_memory(bytes_ + out_, end_ - out_);
    if (!slots_.empty()) {
        database.adopt(std::move(buffer), std::move(slots_), true);
    }
    database.set_deletions(std::move(deletions));
    return true;
}

}  // namespace vardeko
