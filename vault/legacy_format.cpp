#include "vault/legacy_format.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/byte_masks.h"
#include "vault/key_order.h"

namespace vardeko {

const std::string DATABASE_MARKER = "VARDEKO";

namespace {

const char RECORD_SEPARATOR = ':';
const char FIELD_SEPARATOR = ',';

}  // namespace

namespace {

// Repeating-key XOR in place.
void xor_in_place(std::string_view key, char* bytes, std::size_t size) {
    // The key repeated over a block of whole keys: the inner loop then runs
    // over two plain arrays, which the compiler turns into wide XORs.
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
    }
}

}  // namespace

Secret xor_cipher(std::string_view key, Secret data) {
    if (!key.empty()) {
        xor_in_place(key, data.data(), data.size());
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
        xor_in_place(password, piece.data(), piece.size());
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
// bytes.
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
            record_separators = static_cast<unsigned char>(record_separators + (value == RECORD_SEPARATOR));
            field_separators = static_cast<unsigned char>(field_separators + (value == FIELD_SEPARATOR));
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
// vardeko writes. Walked a chunk at a time in the XOR's pass, while each
// chunk is in the cache, from the masks of where its ':' and ',' are
// (platform/byte_masks.h): where each key starts (after a ':') and where
// its ',' is are listed, and the records read as vardeko's when the two
// alternate, each key's ',' after its start and before the next key's,
// and each key follows the one before. A key is looked at for a space only
// in a chunk that holds one, or when it began in an earlier chunk.
class RecordWalk {
public:
    // Deciphered and masked a CHUNK at a time: 64 groups.
    static constexpr std::size_t CHUNK = 64 * MASKED_GROUP;

    RecordWalk(const char* file, std::size_t size, std::size_t records_start)
        : file_(file), size_(size), key_start_(records_start) {}
    RecordWalk(const RecordWalk&) = delete;
    RecordWalk& operator=(const RecordWalk&) = delete;
    // They tell where the records end, which the file does not show.
    ~RecordWalk() {
        wipe_memory(starts_, sizeof starts_);
        wipe_memory(commas_, sizeof commas_);
    }

    // The chunk of `size` bytes at `start` (the one after the last),
    // deciphered, with the masks and the range of its bytes.
    void take(std::size_t start, std::size_t size, const GroupMasks* masks, const ByteRange& range) {
        if (!plausible_) {
            return;
        }
        if (range.least < ' ' || range.greatest > '~') {
            plausible_ = false;
            return;
        }
        const bool spaces = range.least == ' ';
        // The key begun before this chunk comes first: its ',' is the
        // first one here.
        const bool open_before = in_key_;
        std::size_t starts = open_before ? 1 : 0;
        starts_[0] = key_start_;
        std::size_t commas = 0;
        const std::size_t groups = (size + MASKED_GROUP - 1) / MASKED_GROUP;
        for (std::size_t group = 0; group < groups; ++group) {
            const std::size_t base = start + group * MASKED_GROUP;
            starts = add_positions(starts_, starts, base + 1, masks[group].firsts);
            commas = add_positions(commas_, commas, base, masks[group].seconds);
        }
        // A ':' before each start listed here.
        count_ += starts - (open_before ? 1 : 0);
        if (starts != commas && starts != commas + 1) {
            plausible_ = false;
            return;
        }
        // After the last start, none: each ',' then has a start after it.
        starts_[starts] = SIZE_MAX;
        // Held here rather than in the members, which each call out of the
        // loop would make it store a record at a time. Before the first
        // key the empty one, which every key follows (none is empty here).
        std::string_view previous_key = previous_key_;
        std::uint64_t previous_word = previous_word_;
        for (std::size_t record = 0; record < commas; ++record) {
            const std::size_t key_start = starts_[record];
            const std::size_t comma = commas_[record];
            if (comma <= key_start || starts_[record + 1] <= comma) {
                plausible_ = false;
                return;
            }
            const std::string_view key(file_ + key_start, comma - key_start);
            if ((spaces || (record == 0 && open_before)) && key.find(' ') != std::string_view::npos) {
                plausible_ = false;
                return;
            }
            const std::uint64_t word = first_eight(key.data(), size_ - key_start);
            if (!key_precedes(previous_key, previous_word, key, word)) {
                plausible_ = false;
                return;
            }
            previous_key = key;
            previous_word = word;
        }
        previous_key_ = previous_key;
        previous_word_ = previous_word;
        in_key_ = starts > commas;
        if (in_key_) {
            key_start_ = starts_[starts - 1];
        }
    }

    // How many records there were when they read as vardeko writes them;
    // 0 otherwise.
    std::size_t count() const { return plausible_ && !in_key_ ? count_ : 0; }

private:
    const char* file_;
    std::size_t size_;
    std::size_t key_start_;
    bool in_key_ = true;
    bool plausible_ = true;
    std::string_view previous_key_;
    std::uint64_t previous_word_ = 0;
    std::size_t count_ = 1;
    // A chunk's keys' starts (the one begun before it first) and ','s,
    // with room for add_positions to write past the last.
    std::size_t starts_[CHUNK + 1 + 2];
    std::size_t commas_[CHUNK + 2];

    // Lists where the bits of `bits` are, plus `base`, from
    // `positions[listed]` on; the new count. Nearly every group of a
    // vault's bytes holds one or two of each separator: two places are
    // written at once, without a branch a bit, and a loop takes any more.
    // (Counting the bits as they are taken off costs less than counting
    // them first, which x86-64 does not do in one instruction everywhere.)
    static std::size_t add_positions(std::size_t* positions, std::size_t listed, std::size_t base,
                                     std::uint64_t bits) {
        std::size_t* at = positions + listed;
        std::size_t count = 0;
        // Past the last bit the place written is of no account: the top
        // bit keeps the count of zeros from needing a test for none.
        const std::uint64_t TOP = std::uint64_t{1} << 63;
        for (std::size_t i = 0; i < 2; ++i) {
            at[i] = base + static_cast<std::size_t>(std::countr_zero(bits | TOP));
            count += bits != 0;
            bits &= bits - 1;
        }
        for (; bits != 0; bits &= bits - 1) {
            at[count++] = base + static_cast<std::size_t>(std::countr_zero(bits));
        }
        return listed + count;
    }
};

// Deciphers a legacy file in place, its marker checked, and walks its
// records in the same pass: how many there are when they read as vardeko
// writes them (RecordWalk), 0 otherwise.
std::size_t decipher_and_count(std::string_view password, char* file, std::size_t size, std::size_t records_start) {
    // The password repeated over a chunk and one more password, so that
    // each chunk starts at its own place in it.
    const std::size_t CHUNK = RecordWalk::CHUNK;
    Secret pad;
    pad.reserve(CHUNK + 2 * password.size());
    while (pad.size() < CHUNK + password.size()) {
        pad += password;
    }
    RecordWalk walk(file, size, records_start);
    GroupMasks masks[CHUNK / MASKED_GROUP];
    for (std::size_t start = 0; start < size; start += CHUNK) {
        const std::size_t length = std::min(CHUNK, size - start);
        const ByteRange range =
            xor_and_mask(file + start, pad.data() + start % password.size(), length, RECORD_SEPARATOR,
                         FIELD_SEPARATOR, masks);
        walk.take(start, length, masks, range);
    }
    wipe_memory(masks, sizeof masks);
    return walk.count();
}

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
    const std::size_t count = decipher_and_count(password, contents.data(), contents.size(), marker_length);
    const std::string_view records = std::string_view(contents).substr(marker_length);
    // The empty table's file is the marker alone.
    if (records.empty()) {
        database.adopt(std::move(contents), Database::Slots(), true, true);
        contents.clear();
        return LoadResult::Loaded;
    }
    // A file that vardeko wrote is judged in one pass and indexed only when
    // a command needs the index; any other is surveyed again whole.
    if (count > 0) {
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
