#pragma once

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Login key -> password. std::string compares through memcmp, so keys sort by
// unsigned byte value with a proper prefix first, which is the order the file
// stores its records in.
using Database = std::map<std::string, std::string>;

extern const std::string DATABASE_FILE_NAME;
// Known plaintext at the start of every vault: a password is right when the
// decrypted file begins with it. Every existing file depends on its value.
extern const std::string DATABASE_MARKER;

enum LoadResult {
    Loaded = 0,
    NoDatabase = 1,
    WrongPassword = 2,
    // The file exists but cannot be read: starting afresh would overwrite it.
    Unreadable = 3,
    // No terminal to type the password on.
    NoTerminal = 4,
};

// Repeating-key XOR. An empty key leaves the data as it is; callers never pass one.
std::string xor_cipher(std::string key, std::string data);

// Always one element more than there are delimiters in the text.
std::vector<std::string> split(std::string text, char delimiter);

// Keys and passwords are stored without escaping, so these two bytes cannot
// be part of either.
bool holds_separator(const std::string& text);

// The file's bytes for a table under a (non-empty) master password.
std::string seal_database(const std::string& master_password, const Database& database);

// Decrypts a file's bytes and adds its entries to the table. Returns false,
// leaving the table untouched, when the password is empty or does not turn
// the first bytes into the marker.
bool unlock_database(const std::string& password, const std::string& contents, Database& database);

// Replaces the file as a whole: on false the old file is exactly as it was.
bool save_database(std::string master_password, Database database);

// Asks for the password; nullopt when there is no terminal to ask on.
using PasswordReader = std::function<std::optional<std::string>()>;

// When the file exists, announces it on `out` and asks for its password.
// Only on Loaded are the arguments changed.
LoadResult load_database(std::string& master_password_out, Database& database, std::ostream& out,
                         const PasswordReader& read_password);
