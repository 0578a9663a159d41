#pragma once

// Reading, replacing and locking files.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "vault/secret.h"

namespace vardeko {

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

// Reads the whole of one regular file through one open descriptor, so
// that a file renamed over `path` meanwhile is never taken in part; a file
// that changes while it is read is read again a few times, then given up
// (Changing). On success `contents` holds all of it and `identity` says
// which file it was.
Result read_whole_file(const std::string& path, Secret& contents, FileIdentity& identity);

// Writes `contents` to a temporary file beside `path` and moves it over
// `path` in one step. The file at `path` lends the new one its permissions,
// owner, group, ACL and extended attributes only when it is the file
// `template_file` names and belongs to the user who saves (or root saves
// it); anything else there, such as a file another user put in its place,
// lends nothing, and the new file is readable by its owner only. Where the
// attributes cannot all be kept, group and others lose their access rather
// than gain any. On failure `path` is untouched and no temporary file is
// left. `written` is the new file's identity.
Result replace_file(const std::string& path, std::string_view contents, const FileIdentity& template_file,
                    FileIdentity& written);

// Whether the link at `path` may be followed. In a directory that others
// may write and that has the sticky bit (a shared one, such as /tmp), a link
// is followed only when it belongs to the user who runs vardeko or to the
// directory's owner: anyone else's link there may point at a file of the
// user's that a save would then replace. The kernel keeps this rule for
// links it follows itself; vardeko resolves the vault's links on its own.
// On refusal the words name the link and its owner.
Result may_follow_link(const std::string& path);

// How long a lock is waited for before giving up.
inline constexpr std::chrono::milliseconds LOCK_PATIENCE{10000};

// An exclusive lock on a file of its own (`path`), held from construction
// to the end of the object's life, against everyone who takes it the same
// way. The lock file is removed when the lock ends. Another user's lock
// file is locked as it is; in a directory with the sticky bit that others
// may write, where anyone could make the lock file first and remove it
// while it is held, POSIX systems lock the directory instead.
class FileLock {
public:
    explicit FileLock(const std::string& path, std::chrono::milliseconds patience = LOCK_PATIENCE);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool held() const { return handle_ != NO_HANDLE || directory_handle_ != NO_HANDLE; }
    // Why it is not held.
    const Result& result() const { return result_; }

private:
    static constexpr std::intptr_t NO_HANDLE = -1;
    std::intptr_t handle_ = NO_HANDLE;
    // POSIX, in a shared directory: the directory, locked in place of the file.
    std::intptr_t directory_handle_ = NO_HANDLE;
    std::string path_;
    Result result_;
};

}  // namespace vardeko
