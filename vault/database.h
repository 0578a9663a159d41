#pragma once

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "vault/secret.h"

// Login key -> password, in the order the file stores its records.
using Database = std::map<Secret, Secret, ByteOrder, WipingAllocator<std::pair<const Secret, Secret>>>;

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
Secret xor_cipher(std::string_view key, Secret data);

// Calls `take` with each piece of the text between delimiters, in order:
// always one piece more than there are delimiters.
void for_each_piece(std::string_view text, char delimiter, const std::function<void(std::string_view)>& take);

std::vector<Secret, WipingAllocator<Secret>> split(std::string_view text, char delimiter);

// Keys and passwords are stored without escaping, so these two bytes cannot
// be part of either.
bool holds_separator(std::string_view text);

// The file's bytes for a table under a (non-empty) master password.
Secret seal_database(std::string_view master_password, const Database& database);

// Decrypts a file's bytes and adds its entries to the table. Returns false,
// leaving the table untouched, when the password is empty or does not turn
// the first bytes into the marker.
bool unlock_database(std::string_view password, Secret contents, Database& database);

// Replaces the file as a whole: on false the old file is exactly as it was.
// Temporary files that an interrupted save left beside it are removed.
bool save_database(std::string_view master_password, const Database& database);

// Asks for the password; nullopt when there is no terminal to ask on.
using PasswordReader = std::function<std::optional<Secret>()>;

// When the file exists, announces it on `out` and asks for its password.
// Only on Loaded are the arguments changed.
LoadResult load_database(Secret& master_password_out, Database& database, std::ostream& out,
                         const PasswordReader& read_password);
