#pragma once

// What files are known by, and the lock that serializes saves.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace vardeko {

// A file name held as UTF-8, as the standard library's file functions take
// it: a path made of plain chars would go through the ANSI code page on
// Windows. Elsewhere the bytes pass as they are.
inline std::filesystem::path file_path(std::string_view name) {
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}
inline std::string file_name_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// What a name leads to when the system opens it. A terminal is a character
// device whose writes show on a screen.
enum class FileKind { Missing, Regular, Directory, Pipe, CharacterDevice, Terminal, BlockDevice, Socket, Other };

// A name in a directory.
struct DirectoryEntry {
    std::string name;
    bool directory = false;
};

// Which file a path named when it was opened: two reads of the same path
// that see different identities read different files, whatever the bytes.
// The empty identity names no file.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Temporary files of replace_file are named `path` + TEMPORARY_MARK + a
// unique ending.
inline constexpr std::string_view TEMPORARY_MARK = ".tmp-";

// When a file was last written, and the clock it is told on.
using FileTime = std::filesystem::file_time_type;

// A lock held for as long as the object lives.
class Lock {
public:
    virtual ~Lock() = default;
};

// How long a lock is waited for before giving up.
inline constexpr std::chrono::milliseconds LOCK_PATIENCE{10000};

// An exclusive lock on a file of its own (`path`), held from construction
// to the end of the object's life, against everyone who takes it the same
// way. The lock file is removed when the lock ends. Another user's lock
// file is locked as it is.
class FileLock final : public Lock {
public:
    explicit FileLock(const std::string& path, std::chrono::milliseconds patience = LOCK_PATIENCE);
    ~FileLock() override;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool held() const { return handle_ != NO_HANDLE; }
    // Why it is not held.
    const Result& result() const { return result_; }

private:
    static constexpr std::intptr_t NO_HANDLE = -1;
    std::intptr_t handle_ = NO_HANDLE;
    std::string path_;
    Result result_;
};

// Where the lock that serializes saves of the vault file `vault_path`
// (links followed) lives. Beside it, as `vault_path` + ".lock", where no
// one but the directory's owner may write; in a directory that others may
// write, anyone could make that file first and hold it, so there the lock
// lives where only this user may write (POSIX: the runtime directory, else
// a directory of the user's under the temporary directory), named after
// the vault's absolute path. The rule looks only at the directory, so that
// every run of the user's picks the same lock. A failure says why no lock
// can be had.
Result save_lock_path(const std::string& vault_path, std::string& lock_path);

}  // namespace vardeko
