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

// Takes the records from `start` to `end` of `buffer` into the table:
// version 2's (key and password) or version 3's (with the details, a count
// before the entries and the deletions after). Each entry is moved down
// over the lengths where it lies into the table's own form (key,
// separator, password, details), so the buffer becomes the table's with
// no copy. False, the table untouched, when a length runs past the end,
// the keys do not ascend strictly, as vardeko writes them, or details do
// not parse.
bool take_length_prefixed_records(Secret&& buffer, std::size_t start, std::size_t end, std::uint8_t version,
                                  Database& database) {
    Database::Slots slots;
    char* const bytes = buffer.data();
    std::size_t in = start;
    std::size_t out = start;
    std::string_view previous_key;
    // Reads a length and makes sure that many bytes follow it, and
    // `after` more.
    const auto sized = [&](std::size_t& size, std::size_t after) {
        if (end - in < LENGTH_SIZE) {
            return false;
        }
        size = read_u32(buffer, in);
        in += LENGTH_SIZE;
        return end - in >= size && end - in - size >= after;
    };
    // A count, no greater than the records of `least` bytes that can follow.
    const auto counted_records = [&](std::size_t& count, std::size_t least) {
        if (end - in < LENGTH_SIZE) {
            return false;
        }
        count = read_u32(buffer, in);
        in += LENGTH_SIZE;
        return count <= (end - in) / least;
    };
    std::size_t count = 0;
    const bool counted = version >= 3;
    if (counted && !counted_records(count, 3 * LENGTH_SIZE)) {
        return false;
    }
    slots.reserve(count);
    while (counted ? slots.size() < count : in < end) {
        std::size_t key_size = 0;
        std::size_t password_size = 0;
        std::size_t details_size = 0;
        if (!sized(key_size, LENGTH_SIZE)) {
            return false;
        }
        const std::size_t key_at = in;
        in += key_size;
        if (!sized(password_size, counted ? LENGTH_SIZE : 0)) {
            return false;
        }
        const std::size_t password_at = in;
        in += password_size;
        if (counted && !sized(details_size, 0)) {
            return false;
        }
        const std::size_t details_at = in;
        in += details_size;
        const std::string_view key(bytes + key_at, key_size);
        if (!slots.empty() && !key_precedes(previous_key, key)) {
            return false;
        }
        if (details_size > 0 && !details_parse(std::string_view(bytes + details_at, details_size), version == 3)) {
            return false;
        }
        // Never past the bytes still to be read: `out` trails `in` by the
        // lengths of a record less one separator.
        std::memmove(bytes + out, bytes + key_at, key_size);
        bytes[out + key_size] = ',';
        std::memmove(bytes + out + key_size + 1, bytes + password_at, password_size);
        if (details_size > 0) {
            std::memmove(bytes + out + key_size + 1 + password_size, bytes + details_at, details_size);
        }
        const Database::Slot slot{bytes + out, bytes + out + key_size + 1, bytes + out + key_size + 1 + password_size,
                                  details_size};
        previous_key = std::string_view(bytes + out, key_size);
        slots.push_back(slot);
        out += key_size + 1 + password_size + details_size;
    }
    Deletions deletions;
    if (counted) {
        std::size_t deleted = 0;
        if (!counted_records(deleted, LENGTH_SIZE + TIME_SIZE)) {
            return false;
        }
        for (std::size_t i = 0; i < deleted; ++i) {
            std::size_t key_size = 0;
            if (!sized(key_size, TIME_SIZE)) {
                return false;
            }
            const std::string_view key(bytes + in, key_size);
            const std::uint64_t when = read_u64(buffer, in + key_size);
            if (!deletions.empty() && !(std::string_view(deletions.rbegin()->first) < key)) {
                return false;
            }
            deletions.emplace_hint(deletions.end(), std::string(key), static_cast<std::int64_t>(when));
            in += key_size + TIME_SIZE;
        }
        if (in != end) {
            return false;
        }
    }
    wipe_memory(bytes + out, end - out);
    if (!slots.empty()) {
        database.adopt(std::move(buffer), std::move(slots), true);
    }
    database.set_deletions(std::move(deletions));
    return true;
}

}  // namespace vardeko
