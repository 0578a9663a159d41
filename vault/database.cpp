#include "vault/database.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/platform.h"

const std::string DATABASE_FILE_NAME = "vardeko_db";
const std::string DATABASE_MARKER = "VARDEKO";

namespace {

const char RECORD_SEPARATOR = ':';
const char FIELD_SEPARATOR = ',';

enum FileRead { FileRead_Missing, FileRead_Failed, FileRead_Done };

FileRead read_whole_file(const std::string& path, std::string& contents) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) {
        return FileRead_Missing;
    }
    if (error || std::filesystem::is_directory(status)) {
        return FileRead_Failed;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return FileRead_Failed;
    }
    contents.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return file.bad() ? FileRead_Failed : FileRead_Done;
}

}  // namespace

std::string xor_cipher(std::string key, std::string data) {
    if (key.empty()) {
        return data;
    }
    const std::size_t key_length = key.size();
    std::size_t k = 0;
    for (char& byte : data) {
        byte = static_cast<char>(static_cast<unsigned char>(byte) ^ static_cast<unsigned char>(key[k]));
        if (++k == key_length) {
            k = 0;
        }
    }
    return data;
}

std::vector<std::string> split(std::string text, char delimiter) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t p = text.find(delimiter); p != std::string::npos; p = text.find(delimiter, start)) {
        pieces.emplace_back(text, start, p - start);
        start = p + 1;
    }
    pieces.emplace_back(text, start);
    return pieces;
}

bool holds_separator(const std::string& text) {
    return text.find(RECORD_SEPARATOR) != std::string::npos || text.find(FIELD_SEPARATOR) != std::string::npos;
}

std::string seal_database(const std::string& master_password, const Database& database) {
    std::size_t length = DATABASE_MARKER.size();
    for (const auto& [key, password] : database) {
        length += key.size() + password.size() + 2;
    }
    std::string plaintext;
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

bool unlock_database(const std::string& password, const std::string& contents, Database& database) {
    if (password.empty() || contents.size() < DATABASE_MARKER.size()) {
        return false;
    }
    // Checking the marker first keeps a wrong password from decrypting the
    // whole file.
    const std::string head = xor_cipher(password, contents.substr(0, DATABASE_MARKER.size()));
    if (head != DATABASE_MARKER) {
        return false;
    }
    std::string plaintext = xor_cipher(password, contents);
    plaintext.erase(0, DATABASE_MARKER.size());
    for (const std::string& record : split(std::move(plaintext), RECORD_SEPARATOR)) {
        const std::size_t comma = record.find(FIELD_SEPARATOR);
        // The empty table's file is the marker alone, which splits into one
        // empty record; that and any garbled record without a field
        // separator has no password to file.
        if (comma == std::string::npos) {
            continue;
        }
        const std::size_t end = record.find(FIELD_SEPARATOR, comma + 1);
        database.insert_or_assign(record.substr(0, comma), record.substr(comma + 1, end - comma - 1));
    }
    return true;
}

bool save_database(std::string master_password, Database database) {
    if (master_password.empty()) {
        return false;
    }
    return replace_file(DATABASE_FILE_NAME, seal_database(master_password, database));
}

LoadResult load_database(std::string& master_password_out, Database& database, std::ostream& out,
                         const PasswordReader& read_password) {
    std::string contents;
    switch (read_whole_file(DATABASE_FILE_NAME, contents)) {
    case FileRead_Missing:
        return NoDatabase;
    case FileRead_Failed:
        return Unreadable;
    case FileRead_Done:
        break;
    }
    out << "Database file exists. Prompting for password..." << std::endl;
    const std::optional<std::string> password = read_password();
    if (!password) {
        return NoTerminal;
    }
    if (!unlock_database(*password, contents, database)) {
        return WrongPassword;
    }
    master_password_out = *password;
    return Loaded;
}
