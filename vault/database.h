#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "vault/secret.h"
#include "vault/table.h"

namespace vardeko {

extern const std::string DATABASE_FILE_NAME;
// Known plaintext at the start of every vault: a password is right when the
// decrypted file begins with it. Every existing file depends on its value.
extern const std::string DATABASE_MARKER;

// Repeating-key XOR. An empty key leaves the data as it is; callers never pass one.
Secret xor_cipher(std::string_view key, Secret data);

// Keys and passwords are stored without escaping, so these two bytes cannot
// be part of either.
bool holds_separator(std::string_view text);

// The file as it was read or written, to tell whether someone else has
// written it since. Compares contents, not times, so a rewrite within the
// same second is seen too.
struct FileStamp {
    bool exists = false;
    std::size_t size = 0;
    std::size_t digest = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stamp_of(std::string_view contents);

enum class FileState {
    Missing,
    Read,
    // A link whose target does not exist (say, a synced folder that is not
    // mounted): not the same as no vault at all.
    Dangling,
    Unreadable,
    // Shorter than the marker: no password can ever open it.
    TooShort,
    TooLarge,
};

struct VaultFile {
    FileState state = FileState::Missing;
    // The file itself, after following links: where a save writes.
    std::string path;
    // For the user when the file cannot be used: the system's words, or
    // where a dangling link points.
    std::string problem;
    Secret contents;
    FileStamp stamp;
    // Which file was read, for keeping its attributes at the next save.
    FileIdentity identity;
};

// Where the vault named `path` really is: the file behind any links.
std::string vault_file_path(const std::string& path);

// Reads the vault file at `path` once, through any links.
VaultFile load_database(const std::string& path);

enum class LoadResult {
    WrongPassword,
    Loaded,
    // The password turns the first bytes into the marker, but what follows
    // does not read as a vault that vardeko wrote: a password that only
    // begins like the master password does this, and so can an old or
    // damaged file. The entries were added all the same.
    Doubtful,
};

// Decrypts a file's bytes and adds its entries to the table, which replace
// entries with the same keys. On Loaded the table has taken the bytes over,
// decrypted in place, and `contents` is left empty; otherwise `contents` is
// as it was (so another password can be tried), and on WrongPassword the
// table is untouched.
LoadResult unlock_database(std::string_view password, Secret& contents, Database& database);
LoadResult unlock_database(std::string_view password, Secret&& contents, Database& database);

// The file's bytes for a table under a (non-empty) master password.
Secret seal_database(std::string_view master_password, const Database& database);

struct SaveResult {
    bool saved;
    // The system's reason when not saved.
    std::string problem;
    FileStamp stamp;
    FileIdentity identity;
};

// Replaces the file at `path` (links already followed) as a whole: when not
// saved, the old file is exactly as it was. The file there keeps its owner,
// mode and ACL only when it is `template_file` (see replace_file).
// Temporary files that an interrupted save left beside it are removed, so
// callers hold the vault's lock (lock_path_of) around it.
SaveResult save_database(const std::string& path, std::string_view master_password, const Database& database,
                         const FileIdentity& template_file = {});

// The lock that serializes saves of the vault at `path` (links followed).
std::string lock_path_of(const std::string& path);

// Takes the entries of `theirs` into `mine`, but for the keys `mine`'s run
// changed since its last save.
MergeResult merge_database(Database& mine, const Database& theirs, const Changes& changes);

}  // namespace vardeko
