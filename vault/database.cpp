#include "vault/database.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>

#include "platform/platform.h"

namespace vardeko {

const std::string DATABASE_FILE_NAME = "vardeko_db";
const std::string DATABASE_MARKER = "VARDEKO";

namespace {

const char RECORD_SEPARATOR = ':';
const char FIELD_SEPARATOR = ',';

// More hops than this is a loop of links; reading it then fails.
const int MAX_LINK_HOPS = 40;

// Where the file really is: a vault kept in a synced folder is often a link
// to it, and a save must replace the file, not the link.
std::filesystem::path follow_links(std::filesystem::path path, bool& followed) {
    for (int hops = 0; hops < MAX_LINK_HOPS; ++hops) {
        std::error_code error;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) {
            return path;
        }
        const std::filesystem::path target = std::filesystem::read_symlink(path, error);
        if (error) {
            return path;
        }
        path = target.is_absolute() ? target : path.parent_path() / target;
        followed = true;
    }
    return path;
}

// Fills `file.contents` and sets the state.
void read_contents(VaultFile& file) {
    const FileRead read = read_whole_file(file.path, file.contents);
    switch (read.state) {
    case ReadState::Read:
        break;
    case ReadState::TooLarge:
        file.state = FileState::TooLarge;
        file.problem = read.problem;
        return;
    case ReadState::Missing:
    case ReadState::Failed:
        file.state = FileState::Unreadable;
        file.problem = read.problem;
        return;
    }
    file.identity = read.identity;
    file.state = file.contents.size() < DATABASE_MARKER.size() ? FileState::TooShort : FileState::Read;
    if (file.state == FileState::TooShort) {
        file.problem = std::to_string(file.contents.size()) + " bytes";
    }
    file.stamp = stamp_of(file.contents);
}

// A save that was killed half way leaves its temporary file behind. Saves
// hold the vault's lock, so no running save can still be writing one.
void remove_stale_temporaries(const std::string& path) {
    const std::filesystem::path target(path);
    const std::string prefix = target.filename().string() + std::string(TEMPORARY_MARK);
    std::filesystem::path directory = target.parent_path();
    if (directory.empty()) {
        directory = ".";
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        if (entry.path().filename().string().starts_with(prefix)) {
            std::filesystem::remove(entry.path(), error);
        }
    }
}

const std::size_t DIGEST_LANES = 8;
const std::size_t DIGEST_STRIPE = DIGEST_LANES * sizeof(std::uint64_t);
const std::size_t STRIPES_PER_ROUND = 16;
const std::uint64_t GOLDEN = 0x9e3779b97f4a7c15;

constexpr std::uint64_t finish_mixing(std::uint64_t value) {
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9;
    value = (value ^ (value >> 27)) * 0x94d049bb133111eb;
    return value ^ (value >> 31);
}

// A different key for each lane of each stripe of a round.
constexpr std::array<std::uint64_t, DIGEST_LANES * STRIPES_PER_ROUND> digest_keys() {
    std::array<std::uint64_t, DIGEST_LANES * STRIPES_PER_ROUND> keys{};
    std::uint64_t state = 0;
    for (std::uint64_t& key : keys) {
        state += GOLDEN;
        key = finish_mixing(state);
    }
    return keys;
}

constexpr std::array<std::uint64_t, DIGEST_LANES * STRIPES_PER_ROUND> DIGEST_KEYS = digest_keys();

void take_stripe(std::uint64_t (&lanes)[DIGEST_LANES], const char* stripe, const std::uint64_t* keys) {
    for (std::size_t lane = 0; lane < DIGEST_LANES; ++lane) {
        std::uint64_t word;
        std::memcpy(&word, stripe + lane * sizeof word, sizeof word);
        const std::uint64_t keyed = word ^ keys[lane];
        lanes[lane ^ 1] += word;
        lanes[lane] += (keyed & 0xffffffff) * (keyed >> 32);
    }
}

// Tells versions of the vault file apart, and runs at memory speed so that
// every read of a large vault can afford it: eight lanes of 32-bit
// multiplies over 64-byte stripes, with keys that change from stripe to
// stripe and a scramble after each round (the scheme of XXH3's long
// inputs), which compilers turn into vector code. Not a defence against
// someone who forges a file: no digest of a file on the user's own disk is.
std::size_t digest_of(std::string_view bytes) {
    std::uint64_t lanes[DIGEST_LANES] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::size_t stripe = 0;
    const auto take = [&lanes, &stripe](const char* bytes_of_stripe) {
        take_stripe(lanes, bytes_of_stripe, &DIGEST_KEYS[(stripe % STRIPES_PER_ROUND) * DIGEST_LANES]);
        if (++stripe % STRIPES_PER_ROUND == 0) {
            for (std::size_t lane = 0; lane < DIGEST_LANES; ++lane) {
                lanes[lane] = ((lanes[lane] ^ (lanes[lane] >> 47)) ^ DIGEST_KEYS[lane]) * 0x9e3779b1;
            }
        }
    };
    const std::size_t whole = bytes.size() - bytes.size() % DIGEST_STRIPE;
    for (std::size_t start = 0; start < whole; start += DIGEST_STRIPE) {
        take(bytes.data() + start);
    }
    char last[DIGEST_STRIPE] = {};
    if (bytes.size() > whole) {
        std::memcpy(last, bytes.data() + whole, bytes.size() - whole);
    }
    take(last);
    std::uint64_t digest = finish_mixing(bytes.size() * GOLDEN);
    for (const std::uint64_t lane : lanes) {
        digest = finish_mixing(digest ^ lane);
    }
    return static_cast<std::size_t>(digest);
}

}  // namespace

FileStamp stamp_of(std::string_view contents) {
    return {true, contents.size(), digest_of(contents)};
}

std::string vault_file_path(const std::string& path) {
    bool followed = false;
    return follow_links(path, followed).string();
}

VaultFile load_database(const std::string& path) {
    VaultFile file;
    bool followed = false;
    const std::filesystem::path target = follow_links(path, followed);
    file.path = target.string();
    std::error_code error;
    const auto status = std::filesystem::status(target, error);
    if (status.type() == std::filesystem::file_type::not_found) {
        if (followed) {
            file.state = FileState::Dangling;
            file.problem = "it points to " + file.path + ", which does not exist";
        }
        return file;
    }
    if (error || !std::filesystem::is_regular_file(status)) {
        file.state = FileState::Unreadable;
        file.problem = error ? error.message() : "not a regular file";
        return file;
    }
    read_contents(file);
    return file;
}

Secret xor_cipher(std::string_view key, Secret data) {
    if (key.empty()) {
        return data;
    }
    // The key repeated over a block of whole keys: the inner loop then runs
    // over two plain arrays, which the compiler turns into wide XORs.
    const std::size_t BLOCK_MINIMUM = 256;
    Secret block;
    while (block.size() < BLOCK_MINIMUM) {
        block += key;
    }
    const char* const pad = block.data();
    char* const bytes = data.data();
    for (std::size_t start = 0; start < data.size(); start += block.size()) {
        const std::size_t length = std::min(block.size(), data.size() - start);
        char* const target = bytes + start;
        for (std::size_t i = 0; i < length; ++i) {
            target[i] = static_cast<char>(target[i] ^ pad[i]);
        }
    }
    return data;
}

bool holds_separator(std::string_view text) {
    return text.find(RECORD_SEPARATOR) != std::string_view::npos ||
           text.find(FIELD_SEPARATOR) != std::string_view::npos;
}

Secret seal_database(std::string_view master_password, const Database& database) {
    // The table holds each entry as the file does, so sealing is copying.
    std::size_t length = DATABASE_MARKER.size() + database.size();
    database.for_each_record([&length](std::string_view record) { length += record.size(); });
    Secret plaintext;
    plaintext.reserve(length);
    plaintext += DATABASE_MARKER;
    database.for_each_record([&plaintext](std::string_view record) {
        plaintext += record;
        plaintext += RECORD_SEPARATOR;
    });
    if (!database.empty()) {
        plaintext.pop_back();
    }
    return xor_cipher(master_password, std::move(plaintext));
}

namespace {

// What one pass over the decrypted records finds, for the checks that need
// the whole text.
struct Survey {
    std::size_t controls = 0;
    std::size_t record_separators = 0;
    std::size_t field_separators = 0;
    std::size_t spaces = 0;
    // Bytes above ASCII: keys may hold them, passwords never do.
    std::size_t high = 0;
};

// Counting rather than searching keeps the loop free of branches, and
// counting a chunk at a time in bytes keeps it narrow: the compiler turns
// it into wide compares, 16 or 32 bytes at a time.
Survey survey_of(std::string_view text) {
    const std::size_t CHUNK = 255;
    Survey survey;
    for (std::size_t start = 0; start < text.size(); start += CHUNK) {
        const std::size_t length = std::min(CHUNK, text.size() - start);
        const auto* const bytes = reinterpret_cast<const unsigned char*>(text.data() + start);
        unsigned char controls = 0;
        unsigned char record_separators = 0;
        unsigned char field_separators = 0;
        unsigned char spaces = 0;
        unsigned char high = 0;
        for (std::size_t i = 0; i < length; ++i) {
            const unsigned char value = bytes[i];
            high = static_cast<unsigned char>(high + (value >= 0x80));
            controls = static_cast<unsigned char>(controls + (value < 0x20 || value == 0x7f));
            record_separators = static_cast<unsigned char>(record_separators + (value == RECORD_SEPARATOR));
            field_separators = static_cast<unsigned char>(field_separators + (value == FIELD_SEPARATOR));
            spaces = static_cast<unsigned char>(spaces + (value == ' '));
        }
        survey.controls += controls;
        survey.record_separators += record_separators;
        survey.field_separators += field_separators;
        survey.spaces += spaces;
        survey.high += high;
    }
    return survey;
}

const char* find_byte(const char* from, const char* end, char byte) {
    const void* found = std::memchr(from, byte, static_cast<std::size_t>(end - from));
    return found == nullptr ? end : static_cast<const char*>(found);
}

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char byte) { return static_cast<unsigned char>(byte) < 0x80; });
}

struct Index {
    std::vector<Database::Slot> slots;
    bool plausible = true;
    bool in_key_order = true;
};

// The places of the entries in `records`, in the file's order, and whether
// they read as what vardeko writes: every record holds a ',', keys are
// non-empty, hold no space and come in strictly ascending order, passwords
// are printable ASCII (the only keys a password entry ever took), and no
// byte is a control character. What vardeko writes, and what it ever let
// be typed, passes; a password that only shares the first seven bytes of
// the key stream turns the rest into bytes that almost never do.
Index index_of(std::string_view records) {
    const Survey survey = survey_of(records);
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
            const bool ascending = index.slots.empty() || previous_key < key;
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
            index.slots.push_back({start, record_end});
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
    if (!every_record_has_a_password || survey.field_separators != survey.record_separators + 1) {
        for (Database::Slot& slot : index.slots) {
            slot.end = find_byte(slot.key + key_of(slot).size() + 1, slot.end, FIELD_SEPARATOR);
        }
    }
    return index;
}

}  // namespace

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
    contents = xor_cipher(password, std::move(contents));
    const std::string_view records = std::string_view(contents).substr(marker_length);
    // The empty table's file is the marker alone.
    if (records.empty()) {
        contents.clear();
        return LoadResult::Loaded;
    }
    Index index = index_of(records);
    if (index.plausible) {
        database.adopt(std::move(contents), std::move(index.slots), index.in_key_order);
        contents.clear();
        return LoadResult::Loaded;
    }
    // The caller may yet try another password on the same bytes: the table
    // takes the indexed bytes, and a copy, ciphered back, takes their place.
    Secret copy(contents);
    database.adopt(std::move(contents), std::move(index.slots), index.in_key_order);
    contents = xor_cipher(password, std::move(copy));
    return LoadResult::Doubtful;
}

LoadResult unlock_database(std::string_view password, Secret&& contents, Database& database) {
    return unlock_database(password, contents, database);
}

SaveResult save_database(const std::string& path, std::string_view master_password, const Database& database,
                         const FileIdentity& template_file) {
    if (master_password.empty()) {
        return {false, "no master password", {}, {}};
    }
    const Secret sealed = seal_database(master_password, database);
    FileIdentity written;
    const FileResult replaced = replace_file(path, sealed, template_file, written);
    if (!replaced.done) {
        return {false, replaced.problem, {}, {}};
    }
    remove_stale_temporaries(path);
    return {true, "", stamp_of(sealed), written};
}

std::string lock_path_of(const std::string& path) {
    return path + ".lock";
}

MergeResult merge_database(Database& mine, const Database& theirs, const Changes& changes) {
    return mine.merge(theirs, changes);
}

}  // namespace vardeko
