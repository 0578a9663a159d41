#include "vault/legacy_format.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/separators.h"
#include "vault/key_order.h"

namespace vardeko {

const std::string DATABASE_MARKER = "VARDEKO";

namespace {

const char RECORD_SEPARATOR = ':';
const char FIELD_SEPARATOR = ',';

}  // namespace

namespace {

// Repeating-key XOR in place, handing each block to `then` while it is
// still in the cache: reading the plaintext once more costs about as much
// as the XOR itself.
template <typename Then>
void xor_in_place(std::string_view key, char* bytes, std::size_t size, Then then) {
    // The key repeated over a block of whole keys: the inner loop then runs
    // over two plain arrays, which the compiler turns into wide XORs. A few
    // KiB, so that `then` sees long runs, not the short tail of one after
    // every few hundred bytes, and the block still stays in the cache.
    const std::size_t BLOCK_MINIMUM = 4096;
    Secret block;
    while (block.size() < BLOCK_MINIMUM) {
        block += key;
    }
    const char* const pad = block.data();
    for (std::size_t start = 0; start < size; start += block.size()) {
        const std::size_t length = std::min(block.size(), size - start);
        char* const target = bytes + start;
        for (std::size_t i = 0; i < length; ++i) {
            target[i] = static_cast<char>(target[i] ^ pad[i]);
        }
        then(start, length);
    }
}

}  // namespace

Secret xor_cipher(std::string_view key, Secret data) {
    if (!key.empty()) {
        xor_in_place(key, data.data(), data.size(), [](std::size_t, std::size_t) {});
    }
    return data;
}

bool holds_separator(std::string_view text) {
    return text.find(RECORD_SEPARATOR) != std::string_view::npos ||
           text.find(FIELD_SEPARATOR) != std::string_view::npos;
}

namespace {

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char byte) { return static_cast<unsigned char>(byte) < 0x80; });
}

template <typename Refused>
std::string keys_refused(const Database& database, Refused refused) {
    const std::size_t NAMED = 5;
    std::string keys;
    std::size_t found = 0;
    for (const Database::Entry entry : database) {
        if (!refused(entry)) {
            continue;
        }
        if (++found <= NAMED) {
            keys += (found > 1 ? ", Key <" : "Key <") + std::string(entry.key) + ">";
        }
    }
    if (found > NAMED) {
        keys += " and " + std::to_string(found - NAMED) + " more";
    }
    return keys;
}

}  // namespace

std::string keys_legacy_cannot_store(const Database& database) {
    return keys_refused(database, [](const Database::Entry& entry) {
        return holds_separator(entry.key) || holds_separator(entry.password);
    });
}

std::string keys_with_passwords_outside_ascii(const Database& database) {
    return keys_refused(database, [](const Database::Entry& entry) { return !is_ascii(entry.password); });
}

Secret records_of(const Database& database, std::size_t room_before, std::size_t room_after) {
    // The table holds each entry as the file does, so this is copying.
    std::size_t length = room_before + DATABASE_MARKER.size() + database.size() + room_after;
    database.for_each_record([&length](std::string_view record) { length += record.size(); });
    Secret plaintext;
    plaintext.reserve(length);
    plaintext.append(room_before, '\0');
    plaintext += DATABASE_MARKER;
    database.for_each_record([&plaintext](std::string_view record) {
        plaintext += record;
        plaintext += RECORD_SEPARATOR;
    });
    if (!database.empty()) {
        plaintext.pop_back();
    }
    plaintext.append(room_after, '\0');
    return plaintext;
}

std::size_t digest_of_file(std::string_view password, std::string_view plaintext) {
    // Whole keys at a time, so that each piece starts where the key does.
    const std::size_t PIECE_MINIMUM = 16 * 1024;
    const std::size_t piece_size = (PIECE_MINIMUM + password.size() - 1) / password.size() * password.size();
    Digester digester;
    Secret piece;
    for (std::size_t start = 0; start < plaintext.size(); start += piece_size) {
        piece.assign(plaintext.substr(start, piece_size));
        xor_in_place(password, piece.data(), piece.size(), [](std::size_t, std::size_t) {});
        digester.add(piece);
    }
    return digester.finish();
}

Secret seal_database(std::string_view master_password, const Database& database) {
    return xor_cipher(master_password, records_of(database));
}

namespace {

// What one pass over the decrypted records finds, for the checks that need
// the whole text.
struct Survey {
    // Bytes outside printable ASCII: the pass counts these alone, and only
    // when there are any does a second pass tell the two kinds apart.
    std::size_t unusual = 0;
    std::size_t controls = 0;
    // Bytes above ASCII: keys may hold them, passwords never do.
    std::size_t high = 0;
    std::size_t record_separators = 0;
    std::size_t field_separators = 0;
    std::size_t spaces = 0;
};

// Counting rather than searching keeps the loop free of branches, and
// counting a chunk at a time in bytes keeps it narrow: the compiler turns
// it into wide compares, 16 or 32 bytes at a time. The chunk is a multiple
// of 32 below 256, so that only a text's last chunk has a tail of single
// bytes. Without `SEPARATORS` the separators are not counted: the walk
// over a vault's records counts them itself.
template <bool SEPARATORS = true>
void add_to_survey(Survey& survey, std::string_view text) {
    const std::size_t CHUNK = 224;
    for (std::size_t start = 0; start < text.size(); start += CHUNK) {
        const std::size_t length = std::min(CHUNK, text.size() - start);
        const auto* const bytes = reinterpret_cast<const unsigned char*>(text.data() + start);
        unsigned char unusual = 0;
        unsigned char record_separators = 0;
        unsigned char field_separators = 0;
        unsigned char spaces = 0;
        for (std::size_t i = 0; i < length; ++i) {
            const unsigned char value = bytes[i];
            unusual = static_cast<unsigned char>(unusual + (static_cast<unsigned char>(value - 0x20) > 0x5e));
            if constexpr (SEPARATORS) {
                record_separators = static_cast<unsigned char>(record_separators + (value == RECORD_SEPARATOR));
                field_separators = static_cast<unsigned char>(field_separators + (value == FIELD_SEPARATOR));
            }
            spaces = static_cast<unsigned char>(spaces + (value == ' '));
        }
        survey.unusual += unusual;
        survey.record_separators += record_separators;
        survey.field_separators += field_separators;
        survey.spaces += spaces;
    }
}

// Tells the unusual bytes of `text`, surveyed whole, apart.
void count_unusual(Survey& survey, std::string_view text) {
    if (survey.unusual == 0) {
        return;
    }
    for (const char byte : text) {
        const auto value = static_cast<unsigned char>(byte);
        survey.high += value >= 0x80;
        survey.controls += value < 0x20 || value == 0x7f;
    }
}

Survey survey_of(std::string_view text) {
    Survey survey;
    add_to_survey(survey, text);
    count_unusual(survey, text);
    return survey;
}

const char* find_byte(const char* from, const char* end, char byte) {
    const void* found = std::memchr(from, byte, static_cast<std::size_t>(end - from));
    return found == nullptr ? end : static_cast<const char*>(found);
}

struct Index {
    Database::Slots slots;
    bool plausible = true;
    bool in_key_order = true;
    // Every record is a key and a password, with nothing cut off or left
    // over.
    bool parses = true;
};

// The places of the entries in `records`, in the file's order, and whether
// they read as what vardeko writes: every record holds a ',', keys are
// non-empty, hold no space and come in strictly ascending order, passwords
// are printable ASCII (the only keys a password entry ever took), and no
// byte is a control character. What vardeko writes, and what it ever let
// be typed, passes; a password that only shares the first seven bytes of
// the key stream turns the rest into bytes that almost never do.
Index index_of(std::string_view records, const Survey& survey) {
    Index index;
    index.plausible = survey.controls == 0;
    index.slots.reserve(survey.record_separators + 1);
    const char* const end = records.data() + records.size();
    std::string_view previous_key;
    bool every_record_has_a_password = true;
    const char* start = records.data();
    for (;;) {
        const char* const record_end = find_byte(start, end, RECORD_SEPARATOR);
        const char* const comma = find_byte(start, record_end, FIELD_SEPARATOR);
        // A record without a field separator has no password to file.
        if (comma == record_end) {
            every_record_has_a_password = false;
        } else {
            const std::string_view key(start, static_cast<std::size_t>(comma - start));
            const bool ascending = index.slots.empty() || key_precedes(previous_key, key);
            if (key.empty() || !ascending ||
                (survey.spaces > 0 && key.find(' ') != std::string_view::npos)) {
                index.plausible = false;
            }
            const std::string_view password(comma + 1, static_cast<std::size_t>(record_end - comma - 1));
            if (survey.high > 0 && !is_ascii(password)) {
                index.plausible = false;
            }
            index.in_key_order = index.in_key_order && ascending;
            previous_key = key;
            index.slots.push_back({start, comma + 1, record_end});
        }
        if (record_end == end) {
            break;
        }
        start = record_end + 1;
    }
    index.plausible = index.plausible && every_record_has_a_password;
    // What follows a second ',' in a record was never part of the password.
    // With a ',' in every record and no more of them than records, there is
    // none to look for.
    index.parses = every_record_has_a_password && survey.field_separators == survey.record_separators + 1;
    if (!index.parses) {
        for (Database::Slot& slot : index.slots) {
            slot.end = find_byte(slot.password, slot.end, FIELD_SEPARATOR);
        }
    }
    return index;
}

// Whether records pass every check of index_of, with one ',' each: what
// vardeko writes. Walked a piece at a time in the XOR's pass, while each
// piece is in the cache: the separators are taken in order from bit masks
// (platform/separators.h), each the one its record expects next, its ','
// after a key, then its ':'. A key is looked at for a space only once the
// survey has met one, since its bytes were surveyed before its ','.
class RecordWalk {
public:
    RecordWalk(const char* records, const Survey& survey) : start_(records), survey_(survey) {}
    RecordWalk(const RecordWalk&) = delete;
    RecordWalk& operator=(const RecordWalk&) = delete;
    // They tell where the records end, which the file does not show.
    ~RecordWalk() {
        wipe_memory(record_ends_, sizeof record_ends_);
        wipe_memory(commas_, sizeof commas_);
    }

    // The next `size` bytes of the records, right after the last ones.
    void take(const char* bytes, std::size_t size) {
        for (std::size_t chunk = 0; chunk < size && plausible_; chunk += CHUNK) {
            take_chunk(bytes + chunk, std::min(CHUNK, size - chunk));
        }
    }

    // How many records there were when they read as vardeko writes them
    // (`survey` complete by now); 0 otherwise.
    std::size_t count() const {
        return plausible_ && !in_key_ && survey_.controls == 0 && survey_.high == 0 ? count_ : 0;
    }

private:
    static constexpr std::size_t GROUPS = 64;
    static constexpr std::size_t CHUNK = GROUPS * MASKED_GROUP;
    const char* start_;
    const Survey& survey_;
    std::string_view previous_key_;
    bool first_ = true;
    bool in_key_ = true;
    bool plausible_ = true;
    std::size_t count_ = 1;
    std::uint64_t record_ends_[GROUPS] = {};
    std::uint64_t commas_[GROUPS] = {};

    void take_chunk(const char* bytes, std::size_t size) {
        find_in_groups(bytes, size, RECORD_SEPARATOR, FIELD_SEPARATOR, record_ends_, commas_);
        const std::size_t groups = (size + MASKED_GROUP - 1) / MASKED_GROUP;
        const char* start = start_;
        std::string_view previous_key = previous_key_;
        bool first = first_;
        bool in_key = in_key_;
        std::size_t count = count_;
        for (std::size_t group = 0; group < groups; ++group) {
            std::uint64_t separators = record_ends_[group] | commas_[group];
            while (separators != 0) {
                const std::uint64_t lowest = separators & (~separators + 1);
                separators ^= lowest;
                const char* const at = bytes + group * MASKED_GROUP + std::countr_zero(lowest);
                if ((commas_[group] & lowest) != 0) {
                    const std::string_view key(start, static_cast<std::size_t>(at - start));
                    if (!in_key || key.empty() || (!first && !key_precedes(previous_key, key)) ||
                        (survey_.spaces > 0 && key.find(' ') != std::string_view::npos)) {
                        plausible_ = false;
                        return;
                    }
                    previous_key = key;
                    first = false;
                    in_key = false;
                } else if (in_key) {
                    plausible_ = false;
                    return;
                } else {
                    start = at + 1;
                    in_key = true;
                    ++count;
                }
            }
        }
        start_ = start;
        previous_key_ = previous_key;
        first_ = first;
        in_key_ = in_key;
        count_ = count;
    }
};

}  // namespace

Secret seal_database_if_storable(std::string_view master_password, const Database& database) {
    Secret plaintext = records_of(database);
    // Each entry brings its ',' and each but the last a ':'; any more were
    // in a key or a password.
    const Survey survey = survey_of(std::string_view(plaintext).substr(DATABASE_MARKER.size()));
    if (survey.field_separators != database.size() ||
        survey.record_separators != (database.empty() ? 0 : database.size() - 1)) {
        return Secret();
    }
    return xor_cipher(master_password, std::move(plaintext));
}

LoadResult unlock_database(std::string_view password, Secret& contents, Database& database) {
    const std::size_t marker_length = DATABASE_MARKER.size();
    if (password.empty() || contents.size() < marker_length) {
        return LoadResult::WrongPassword;
    }
    // Checking the marker first keeps a wrong password from decrypting the
    // whole file.
    if (std::string_view(xor_cipher(password, contents.substr(0, marker_length))) != DATABASE_MARKER) {
        return LoadResult::WrongPassword;
    }
    Survey survey;
    RecordWalk walk(contents.data() + marker_length, survey);
    xor_in_place(password, contents.data(), contents.size(), [&](std::size_t start, std::size_t length) {
        const std::size_t skipped = start < marker_length ? marker_length - start : 0;
        if (skipped < length) {
            const std::string_view piece = std::string_view(contents).substr(start + skipped, length - skipped);
            add_to_survey<false>(survey, piece);
            walk.take(piece.data(), piece.size());
        }
    });
    const std::string_view records = std::string_view(contents).substr(marker_length);
    // The empty table's file is the marker alone.
    if (records.empty()) {
        database.adopt(std::move(contents), Database::Slots(), true, true);
        contents.clear();
        return LoadResult::Loaded;
    }
    count_unusual(survey, records);
    // A file that vardeko wrote is judged in one pass and indexed only when
    // a command needs the index; any other is surveyed again whole.
    if (const std::size_t count = walk.count(); count > 0) {
        database.adopt_sorted_records(std::move(contents), marker_length, count);
        contents.clear();
        return LoadResult::Loaded;
    }
    Index index = index_of(records, survey_of(records));
    if (index.plausible) {
        database.adopt(std::move(contents), std::move(index.slots), index.in_key_order, true);
        contents.clear();
        return LoadResult::Loaded;
    }
    // The caller may yet try another password on the same bytes: the table
    // takes the indexed bytes, and a copy, ciphered back, takes their place.
    Secret copy(contents);
    database.adopt(std::move(contents), std::move(index.slots), index.in_key_order, true);
    contents = xor_cipher(password, std::move(copy));
    return LoadResult::Doubtful;
}

bool take_records(Secret&& buffer, std::size_t start, std::size_t end, Database& database) {
    const std::string_view records = std::string_view(buffer).substr(start, end - start);
    if (records.empty()) {
        return true;
    }
    Index index = index_of(records, survey_of(records));
    if (!index.parses) {
        return false;
    }
    database.adopt(std::move(buffer), std::move(index.slots), index.in_key_order);
    return true;
}

LoadResult unlock_database(std::string_view password, Secret&& contents, Database& database) {
    return unlock_database(password, contents, database);
}

}  // namespace vardeko
