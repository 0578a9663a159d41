// The lock that serializes saves of a vault, and where it lives.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "crypto/crypto.h"
#include "platform/files.h"
#include "platform/posix/common.h"

namespace vardeko {

using namespace posix;

namespace {

const auto LOCK_RETRY = std::chrono::milliseconds(20);

// Keys the digest that names a private lock after its vault: any fixed
// key gives every run, of every version, the same name.
const std::string_view LOCK_NAME_KEY = "vardeko save lock";

std::string hex_digest_of(std::string_view text) {
    unsigned char digest[crypto::HMAC_SIZE];
    crypto::hmac_sha256(LOCK_NAME_KEY, text, digest);
    static const char DIGITS[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char byte : digest) {
        hex += DIGITS[byte >> 4];
        hex += DIGITS[byte & 0x0f];
    }
    return hex;
}

}  // namespace

Result save_lock_path(const std::string& vault_path, std::string& lock_path) {
    lock_path = vault_path + ".lock";
    const std::string directory = directory_of(vault_path);
    struct stat info {};
    // Where only its owner may write, no one else can make, hold or remove
    // a lock file beside the vault. A directory that cannot be looked at
    // leaves the lock file to say why.
    if (stat(directory.c_str(), &info) != 0 || (info.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
        return Result::success();
    }
    const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(directory.c_str(), nullptr), &std::free);
    if (resolved == nullptr) {
        return Result::failure(Result::Code::Failed, vault_path,
                               "cannot take the lock for " + vault_path + ": " + system_reason(errno));
    }
    std::string lock_directory;
    if (const Result made = private_directory(lock_directory, "the lock", "the locks of vaults in directories that others may write"); !made.ok()) {
        return Result::failure(made.code, made.file, "cannot take the lock for " + vault_path + ": " + made.problem);
    }
    const std::size_t slash = vault_path.rfind('/');
    const std::string name = slash == std::string::npos ? vault_path : vault_path.substr(slash + 1);
    // Named after the vault's whole path, links in it resolved, so that
    // every run of this user that saves it takes the same lock.
    std::string canonical = resolved.get();
    canonical += canonical.ends_with('/') ? name : "/" + name;
    lock_path = lock_directory + "/vardeko-" + hex_digest_of(canonical) + ".lock";
    return Result::success();
}

FileLock::FileLock(const std::string& path, std::chrono::milliseconds patience) : path_(path) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    const auto refused = [this, &path](int error) {
        std::string reason = system_reason(error);
        struct stat existing {};
        if (error == ELOOP) {
            reason = "it is a link, which a lock file must not be";
        } else if (error == EACCES && lstat(path.c_str(), &existing) == 0 && existing.st_uid != geteuid()) {
            reason = "it belongs to another user, " + user_name(existing.st_uid) + ", and cannot be opened (" +
                     reason + "); once no vardeko is saving, remove it";
        } else if ((error == EACCES || error == EROFS || error == EPERM) &&
                   directory_refuses_files(directory_of(path))) {
            reason = "the directory " + directory_of(path) + " does not allow the lock file that a safe save needs (" +
                     reason + ")";
        }
        result_ = Result::failure(Result::Code::Failed, path, "cannot take the lock " + path + ": " + reason);
    };
    for (;;) {
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        int error = errno;
        if (fd < 0 && error == EACCES) {
            // Another user's lock file (the directory owner's, where root
            // saves, or one a killed save of root's left): a lock needs no
            // write access.
            fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            error = fd < 0 && errno != ENOENT ? errno : error;
        }
        if (fd < 0) {
            refused(error);
            return;
        }
        struct stat locked {};
        if (fstat(fd, &locked) == 0 && !S_ISREG(locked.st_mode)) {
            close(fd);
            result_ = Result::failure(Result::Code::Failed, path,
                                      "cannot take the lock " + path + ": it is not a regular file");
            return;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // The holder before us removes the file before it lets go: a lock
            // on a file that is no longer at `path` locks nothing.
            struct stat current {};
            if (stat(path.c_str(), &current) == 0 && locked.st_dev == current.st_dev &&
                locked.st_ino == current.st_ino) {
                handle_ = fd;
                return;
            }
            close(fd);
            continue;
        }
        error = errno;
        close(fd);
        if (error != EWOULDBLOCK && error != EINTR) {
            refused(error);
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            result_ = Result::failure(
                Result::Code::Busy, path,
                locked.st_uid == geteuid()
                    ? "another vardeko is saving it"
                    : "another vardeko is saving it, or " + user_name(locked.st_uid) + ", whose file the lock " +
                          path + " is, holds it; if no vardeko is saving, remove that file");
            return;
        }
        std::this_thread::sleep_for(LOCK_RETRY);
    }
}

FileLock::~FileLock() {
    if (handle_ != NO_HANDLE) {
        unlink(path_.c_str());
        close(static_cast<int>(handle_));
    }
}

}  // namespace vardeko
