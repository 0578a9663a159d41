#include "vault/database.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>
#include <tuple>

#include "platform/platform.h"

namespace vardeko {

const std::string DATABASE_FILE_NAME = "vardeko_db";
const std::string DATABASE_MARKER = "VARDEKO";

namespace {

const char RECORD_SEPARATOR = ':';
const char FIELD_SEPARATOR = ',';

// More hops than this is a loop of links; reading it then fails.
const int MAX_LINK_HOPS = 40;

std::string system_reason(int error) {
    return std::generic_category().message(error);
}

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
    std::FILE* stream = std::fopen(file.path.c_str(), "rb");
    if (stream == nullptr) {
        file.state = FileState::Unreadable;
        file.problem = system_reason(errno);
        return;
    }
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file.path, error);
    if (error) {
        std::fclose(stream);
        file.state = FileState::Unreadable;
        file.problem = error.message();
        return;
    }
    bool fits = size <= file.contents.max_size();
    try {
        if (fits) {
            file.contents.resize(static_cast<std::size_t>(size));
        }
    } catch (const std::bad_alloc&) {
        fits = false;
    } catch (const std::length_error&) {
        fits = false;
    }
    if (!fits) {
        std::fclose(stream);
        file.state = FileState::TooLarge;
        file.problem = std::to_string(size) + " bytes, more than vardeko can hold in memory";
        return;
    }
    const std::size_t got = std::fread(file.contents.data(), 1, file.contents.size(), stream);
    const bool failed = std::ferror(stream) != 0;
    const int read_error = errno;
    std::fclose(stream);
    if (failed || got != file.contents.size()) {
        file.state = FileState::Unreadable;
        file.problem = failed ? system_reason(read_error) : "the file changed size while it was read";
        return;
    }
    file.state = file.contents.size() < DATABASE_MARKER.size() ? FileState::TooShort : FileState::Read;
    if (file.state == FileState::TooShort) {
        file.problem = std::to_string(size) + " bytes";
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

bool is_control(char byte) {
    const auto value = static_cast<unsigned char>(byte);
    return value < 0x20 || value == 0x7f;
}

}  // namespace

FileStamp stamp_of(std::string_view contents) {
    return {true, contents.size(), std::hash<std::string_view>{}(contents)};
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

void for_each_piece(std::string_view text, char delimiter, const std::function<void(std::string_view)>& take) {
    std::size_t start = 0;
    for (std::size_t p = text.find(delimiter); p != std::string_view::npos; p = text.find(delimiter, start)) {
        take(text.substr(start, p - start));
        start = p + 1;
    }
    take(text.substr(start));
}

std::vector<Secret, WipingAllocator<Secret>> split(std::string_view text, char delimiter) {
    std::vector<Secret, WipingAllocator<Secret>> pieces;
    for_each_piece(text, delimiter, [&pieces](std::string_view piece) { pieces.emplace_back(piece); });
    return pieces;
}

bool holds_separator(std::string_view text) {
    return text.find(RECORD_SEPARATOR) != std::string_view::npos ||
           text.find(FIELD_SEPARATOR) != std::string_view::npos;
}

Secret seal_database(std::string_view master_password, const Database& database) {
    std::size_t length = DATABASE_MARKER.size();
    for (const auto& [key, password] : database) {
        length += key.size() + password.size() + 2;
    }
    Secret plaintext;
    plaintext.reserve(length);
    plaintext += DATABASE_MARKER;
    bool first = true;
    for (const auto& [key, password] : database) {
        if (!first) {
            plaintext += RECORD_SEPARATOR;
        }
        first = false;
        plaintext += key;
        plaintext += FIELD_SEPARATOR;
        plaintext += password;
    }
    return xor_cipher(master_password, std::move(plaintext));
}

LoadResult unlock_database(std::string_view password, const Secret& contents, Database& database) {
    const std::size_t marker_length = DATABASE_MARKER.size();
    if (password.empty() || contents.size() < marker_length) {
        return LoadResult::WrongPassword;
    }
    // Checking the marker first keeps a wrong password from decrypting the
    // whole file.
    if (std::string_view(xor_cipher(password, contents.substr(0, marker_length))) != DATABASE_MARKER) {
        return LoadResult::WrongPassword;
    }
    const Secret plaintext = xor_cipher(password, contents);
    const std::string_view records = std::string_view(plaintext).substr(marker_length);
    // The empty table's file is the marker alone.
    if (records.empty()) {
        return LoadResult::Loaded;
    }
    // What vardeko writes, and what it ever let be typed, passes these
    // checks; a password that only shares the first seven bytes of the key
    // stream turns the rest into bytes that almost never do.
    bool plausible = std::none_of(records.begin(), records.end(), is_control);
    std::string_view previous_key;
    bool first = true;
    // Records come in key order, so each new key belongs at the end.
    for_each_piece(records, RECORD_SEPARATOR, [&](std::string_view record) {
        const std::size_t comma = record.find(FIELD_SEPARATOR);
        // A record without a field separator has no password to file.
        if (comma == std::string_view::npos) {
            plausible = false;
            return;
        }
        const std::string_view key = record.substr(0, comma);
        if (key.empty() || key.find(' ') != std::string_view::npos || (!first && !(previous_key < key))) {
            plausible = false;
        }
        previous_key = key;
        first = false;
        std::string_view stored = record.substr(comma + 1);
        stored = stored.substr(0, stored.find(FIELD_SEPARATOR));
        // Built in place in the table: no copy of the password is left
        // behind in a temporary.
        const auto entry = database.emplace_hint(database.end(), std::piecewise_construct,
                                                 std::forward_as_tuple(key), std::forward_as_tuple(stored));
        // For a key that came before, the later record wins.
        entry->second.assign(stored);
    });
    return plausible ? LoadResult::Loaded : LoadResult::Doubtful;
}

SaveResult save_database(const std::string& path, std::string_view master_password, const Database& database) {
    if (master_password.empty()) {
        return {false, "no master password", {}};
    }
    const Secret sealed = seal_database(master_password, database);
    const FileResult replaced = replace_file(path, sealed);
    if (!replaced.done) {
        return {false, replaced.problem, {}};
    }
    remove_stale_temporaries(path);
    return {true, "", stamp_of(sealed)};
}

std::string lock_path_of(const std::string& path) {
    return path + ".lock";
}

std::size_t merge_database(Database& mine, const Database& theirs, const KeySet& kept) {
    std::size_t taken = 0;
    for (const auto& [key, password] : theirs) {
        if (kept.contains(key)) {
            continue;
        }
        const auto entry = mine.find(key);
        if (entry == mine.end()) {
            mine.emplace(key, password);
            ++taken;
        } else if (entry->second != password) {
            entry->second = password;
            ++taken;
        }
    }
    return taken;
}

}  // namespace vardeko
