#include "vault/database.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <tuple>

#include "platform/platform.h"

const std::string DATABASE_FILE_NAME = "vardeko_db";
const std::string DATABASE_MARKER = "VARDEKO";

namespace {

const char RECORD_SEPARATOR = ':';
const char FIELD_SEPARATOR = ',';

enum FileRead { FileRead_Missing, FileRead_Failed, FileRead_Done };

FileRead read_whole_file(const std::string& path, Secret& contents) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) {
        return FileRead_Missing;
    }
    if (error || !std::filesystem::is_regular_file(status)) {
        return FileRead_Failed;
    }
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) {
        return FileRead_Failed;
    }
    const std::streamoff size = file.tellg();
    if (size < 0) {
        return FileRead_Failed;
    }
    contents.resize(static_cast<std::size_t>(size));
    file.seekg(0);
    file.read(contents.data(), size);
    return file.gcount() == size ? FileRead_Done : FileRead_Failed;
}

// A save that was killed half way leaves its temporary file behind; once a
// later save has succeeded, nothing can need it.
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

}  // namespace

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

bool unlock_database(std::string_view password, Secret contents, Database& database) {
    const std::size_t marker_length = DATABASE_MARKER.size();
    if (password.empty() || contents.size() < marker_length) {
        return false;
    }
    // Checking the marker first keeps a wrong password from decrypting the
    // whole file.
    if (std::string_view(xor_cipher(password, contents.substr(0, marker_length))) != DATABASE_MARKER) {
        return false;
    }
    const Secret plaintext = xor_cipher(password, std::move(contents));
    // Records come in key order, so each new key belongs at the end.
    for_each_piece(std::string_view(plaintext).substr(marker_length), RECORD_SEPARATOR,
                   [&database](std::string_view record) {
                       const std::size_t comma = record.find(FIELD_SEPARATOR);
                       // The empty table's file is the marker alone, which
                       // gives one empty record; that and any garbled record
                       // without a field separator has no password to file.
                       if (comma == std::string_view::npos) {
                           return;
                       }
                       const std::string_view key = record.substr(0, comma);
                       std::string_view stored = record.substr(comma + 1);
                       stored = stored.substr(0, stored.find(FIELD_SEPARATOR));
                       // Built in place in the table: no copy of the
                       // password is left behind in a temporary.
                       const auto entry =
                           database.emplace_hint(database.end(), std::piecewise_construct,
                                                 std::forward_as_tuple(key), std::forward_as_tuple(stored));
                       // For a key that came before, the later record wins.
                       entry->second.assign(stored);
                   });
    return true;
}

bool save_database(std::string_view master_password, const Database& database) {
    if (master_password.empty()) {
        return false;
    }
    if (!replace_file(DATABASE_FILE_NAME, seal_database(master_password, database))) {
        return false;
    }
    remove_stale_temporaries(DATABASE_FILE_NAME);
    return true;
}

LoadResult load_database(Secret& master_password_out, Database& database, std::ostream& out,
                         const PasswordReader& read_password) {
    Secret contents;
    switch (read_whole_file(DATABASE_FILE_NAME, contents)) {
    case FileRead_Missing:
        return NoDatabase;
    case FileRead_Failed:
        return Unreadable;
    case FileRead_Done:
        break;
    }
    out << "Database file exists. Prompting for password..." << std::endl;
    std::optional<Secret> password = read_password();
    if (!password) {
        return NoTerminal;
    }
    if (!unlock_database(*password, std::move(contents), database)) {
        return WrongPassword;
    }
    master_password_out = std::move(*password);
    return Loaded;
}
