// The files: reading and replacing them, their links and status.

#include <dirent.h>
#include <pwd.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#if defined(__linux__) || defined(__APPLE__)
#include <sys/xattr.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "platform/files.h"
#include "platform/native_system.h"
#include "platform/posix/common.h"

namespace vardeko {

using namespace posix;

namespace {

FileIdentity identity_of(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

const timespec& modified_at(const struct stat& info) {
#ifdef __APPLE__
    return info.st_mtimespec;
#else
    return info.st_mtim;
#endif
}

bool same_version(const struct stat& before, const struct stat& after) {
    return before.st_size == after.st_size && modified_at(before).tv_sec == modified_at(after).tv_sec &&
           modified_at(before).tv_nsec == modified_at(after).tv_nsec;
}

// How often a file that changes while it is read is read again.
const int READ_TRIES = 5;

// Makes the rename itself survive a power cut. Some file systems refuse to
// sync a directory; the new file is in place either way.
void sync_directory(const std::string& directory) {
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

int sync_to_disk(int fd) {
#ifdef F_FULLFSYNC
    // macOS: fsync leaves the data in the drive's cache.
    if (fcntl(fd, F_FULLFSYNC) == 0) {
        return 0;
    }
#endif
    return fsync(fd);
}

// Copies every extended attribute (on Linux the ACL is one of them) from
// one open file to another; false when any could not be copied.
bool copy_extended_attributes(int from, int to) {
#if defined(__linux__) || defined(__APPLE__)
    const auto list = [from](char* names, std::size_t size) {
#ifdef __APPLE__
        return flistxattr(from, names, size, 0);
#else
        return flistxattr(from, names, size);
#endif
    };
    const ssize_t names_size = list(nullptr, 0);
    if (names_size < 0) {
        return errno == ENOTSUP;
    }
    std::string names(static_cast<std::size_t>(names_size), '\0');
    const ssize_t listed = list(names.data(), names.size());
    if (listed < 0) {
        return false;
    }
    names.resize(static_cast<std::size_t>(listed));
    bool all = true;
    for (std::size_t start = 0; start < names.size();) {
        const std::string name = names.c_str() + start;
        start += name.size() + 1;
        if (name.empty()) {
            continue;
        }
#ifdef __APPLE__
        const ssize_t size = fgetxattr(from, name.c_str(), nullptr, 0, 0, 0);
#else
        const ssize_t size = fgetxattr(from, name.c_str(), nullptr, 0);
#endif
        std::string value(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
#ifdef __APPLE__
        const ssize_t got = size < 0 ? -1 : fgetxattr(from, name.c_str(), value.data(), value.size(), 0, 0);
        all = all && got >= 0 && fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(got), 0, 0) == 0;
#else
        const ssize_t got = size < 0 ? -1 : fgetxattr(from, name.c_str(), value.data(), value.size());
        all = all && got >= 0 && fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(got), 0) == 0;
#endif
    }
    return all;
#else
    (void)from;
    (void)to;
    return true;
#endif
}

// A directory's default ACL gives a new file entries of its own (the mode
// mkstemp asks for only narrows them, and a later chmod widens them again):
// the new vault must carry no entry that the file it replaces did not, so
// it starts with none. False when an inherited ACL stayed.
bool drop_inherited_acl(int fd) {
#ifdef __linux__
    return fremovexattr(fd, "system.posix_acl_access") == 0 || errno == ENODATA || errno == ENOTSUP;
#else
    (void)fd;
    return true;
#endif
}

// The replacement gets the old file's owner, group, permissions and
// extended attributes. Only root can give a file away; a group the user is
// not in cannot be kept either, and then that group's access is not handed
// to another group. An ACL that cannot be copied, or one inherited from the
// directory that stayed, would leave its mask as the group's bits: group
// and others then lose their access instead.
void take_over_attributes(int fd, int old_fd, const struct stat& old, bool inherited_acl_dropped) {
    mode_t mode = old.st_mode & 0777;
    if (fchown(fd, old.st_uid, old.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
        mode &= static_cast<mode_t>(~S_IRWXG);
    }
    if (!copy_extended_attributes(old_fd, fd) || !inherited_acl_dropped) {
        mode &= static_cast<mode_t>(~(S_IRWXG | S_IRWXO));
    }
    fchmod(fd, mode);
}

}  // namespace

Result NativeSystem::read_whole_file(const std::string& path, Secret& contents, FileIdentity& identity) {
    const auto failed = [&path](Result::Code code, std::string problem) {
        return Result::failure(code, path, std::move(problem));
    };
    for (int tries = 0; tries < READ_TRIES; ++tries) {
        const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.get() < 0) {
            return failed(errno == ENOENT ? Result::Code::Missing : Result::Code::Failed, system_reason(errno));
        }
        struct stat before {};
        if (fstat(fd.get(), &before) != 0) {
            return failed(Result::Code::Failed, system_reason(errno));
        }
        if (!S_ISREG(before.st_mode)) {
            return failed(Result::Code::Failed, "not a regular file");
        }
        const auto size = static_cast<std::uintmax_t>(before.st_size);
        if (size > contents.max_size() - 1) {
            return failed(Result::Code::TooLarge, std::to_string(size) + " bytes, more than vardeko can hold in memory");
        }
        // One byte more than the size: a file that grew shows it.
        contents.clear();
        try {
            contents.reserve(static_cast<std::size_t>(size) + 1);
            if (!append_up_to(fd.get(), contents, static_cast<std::size_t>(size) + 1)) {
                const int error = errno;
                contents.clear();
                return failed(Result::Code::Failed, system_reason(error));
            }
        } catch (const std::bad_alloc&) {
            return failed(Result::Code::TooLarge, std::to_string(size) + " bytes, more than vardeko can hold in memory");
        }
        struct stat after {};
        if (fstat(fd.get(), &after) != 0) {
            return failed(Result::Code::Failed, system_reason(errno));
        }
        if (contents.size() == size && same_version(before, after)) {
            identity = identity_of(before);
            return Result::success();
        }
        contents.clear();
    }
    return failed(Result::Code::Changing, "the file kept changing while it was read");
}

Result NativeSystem::read_standard_input(Secret& contents) {
    contents.clear();
    try {
        if (append_up_to(STDIN_FILENO, contents, contents.max_size() - 1)) {
            return Result::success();
        }
    } catch (const std::bad_alloc&) {
        contents.clear();
        return Result::failure(Result::Code::TooLarge, "standard input", "more than vardeko can hold in memory");
    }
    const int error = errno;
    contents.clear();
    return Result::failure(Result::Code::Failed, "standard input", system_reason(error));
}

Result NativeSystem::read_file_part(const std::string& path, std::uint64_t offset, std::size_t length,
                                    std::string& bytes, std::uint64_t& size) {
    const auto failed = [&path](Result::Code code, std::string problem) {
        return Result::failure(code, path, std::move(problem));
    };
    // Not blocking: a FIFO under that name would wait for a writer.
    const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        const int error = errno;
        return failed(error == ENOENT ? Result::Code::Missing : Result::Code::Failed, system_reason(error));
    }
    struct stat info {};
    if (fstat(fd.get(), &info) != 0) {
        return failed(Result::Code::Failed, system_reason(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        return failed(Result::Code::Failed, "not a regular file");
    }
    size = static_cast<std::uint64_t>(info.st_size);
    bytes.assign(offset < size ? static_cast<std::size_t>(std::min<std::uint64_t>(length, size - offset)) : 0, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t count = pread(fd.get(), bytes.data() + got, bytes.size() - got, static_cast<off_t>(offset + got));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return failed(Result::Code::Failed, system_reason(errno));
        }
        if (count == 0) {
            break;
        }
        got += static_cast<std::size_t>(count);
    }
    bytes.resize(got);
    return Result::success();
}

Result NativeSystem::read_file_of_size(const std::string& path, std::size_t size, std::string& contents) {
    const auto failed = [&path](Result::Code code, std::string problem) {
        return Result::failure(code, path, std::move(problem));
    };
    const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (fd.get() < 0) {
        const int error = errno;
        return error == ENOENT ? failed(Result::Code::Missing, system_reason(error))
               : error == ELOOP ? failed(Result::Code::Failed, "it is a link")
                                : failed(Result::Code::Failed, system_reason(error));
    }
    struct stat info {};
    if (fstat(fd.get(), &info) != 0) {
        return failed(Result::Code::Failed, system_reason(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        return failed(Result::Code::Failed, "not a regular file");
    }
    if (static_cast<std::uintmax_t>(info.st_size) != size) {
        return failed(Result::Code::Failed, std::to_string(info.st_size) + " bytes, not " + std::to_string(size));
    }
    // One byte more than the size: a file that grew meanwhile shows it.
    Secret bytes;
    if (!append_up_to(fd.get(), bytes, size + 1)) {
        return failed(Result::Code::Failed, system_reason(errno));
    }
    if (bytes.size() != size) {
        return failed(Result::Code::Changing, "the file changed while it was read");
    }
    contents.assign(bytes.data(), bytes.size());
    return Result::success();
}

Result NativeSystem::replace_file(const std::string& path, std::string_view contents,
                                 const FileIdentity& template_file, FileIdentity& written) {
    // The old file lends its attributes only when it is the one this run
    // knows and the user's own: a file that someone else put at the path
    // must not decide who may read the vault.
    const UniqueFd old_fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    struct stat old {};
    const bool replaces = old_fd.get() >= 0 && fstat(old_fd.get(), &old) == 0 && S_ISREG(old.st_mode) &&
                          template_file != FileIdentity{} && identity_of(old) == template_file &&
                          (old.st_uid == geteuid() || geteuid() == 0);
    const std::string directory = directory_of(path);
    std::string temporary = path + std::string(TEMPORARY_MARK) + "XXXXXX";
    // mkstemp creates the file owner-read/write only: the vault is never
    // readable by others, not even for a moment.
    UniqueFd fd(mkstemp(temporary.data()));
    if (fd.get() < 0) {
        const int error = errno;
        if ((error == EACCES || error == EROFS || error == EPERM) && directory_refuses_files(directory)) {
            return Result::failure(Result::Code::Failed, directory,
                                   "the directory " + directory +
                                       " does not allow the temporary file that a safe save needs (" +
                                       system_reason(error) + ")");
        }
        return Result::failure(Result::Code::Failed, temporary, system_reason(error));
    }
    fcntl(fd.get(), F_SETFD, FD_CLOEXEC);
    // Left in place on a file that replaces nothing, an inherited ACL is
    // still masked by mkstemp's mode to nobody but the owner.
    const bool inherited_acl_dropped = drop_inherited_acl(fd.get());
    if (replaces) {
        take_over_attributes(fd.get(), old_fd.get(), old, inherited_acl_dropped);
    }
    int error = 0;
    struct stat created {};
    if (!write_all(fd.get(), contents) || sync_to_disk(fd.get()) != 0 || fstat(fd.get(), &created) != 0) {
        error = errno;
    }
    if (fd.close_now() != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        unlink(temporary.c_str());
        return Result::failure(Result::Code::Failed, path, system_reason(error));
    }
    written = identity_of(created);
    sync_directory(directory);
    return Result::success();
}

Result NativeSystem::write_into(const std::string& path, std::string_view contents) {
    const auto failed = [&path](std::string problem) {
        return Result::failure(Result::Code::Failed, path, std::move(problem));
    };
    // Without O_NONBLOCK the open of a FIFO that no program reads would wait
    // for a reader for ever; with it, that open fails at once.
    const UniqueFd fd(open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        return failed(errno == ENXIO ? "no program reads from it" : system_reason(errno));
    }
    struct stat info {};
    if (fstat(fd.get(), &info) != 0) {
        return failed(system_reason(errno));
    }
    if (!S_ISFIFO(info.st_mode) && !S_ISCHR(info.st_mode)) {
        return failed("it is no longer a pipe or a device");
    }
    // A reader slower than vardeko is waited for, as by any writer.
    const int flags = fcntl(fd.get(), F_GETFL);
    if (flags == -1 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) == -1) {
        return failed(system_reason(errno));
    }
    const SigpipeIgnored reader_may_stop;
    if (!write_all(fd.get(), contents)) {
        return failed(system_reason(errno));
    }
    return Result::success();
}

Result NativeSystem::remove_file(const std::string& path) {
    // remove(), not unlink(): an empty directory in the file's place goes too.
    if (std::remove(path.c_str()) != 0 && errno != ENOENT) {
        return Result::failure(Result::Code::Failed, path, system_reason(errno));
    }
    return Result::success();
}

void NativeSystem::remove_stale_temporaries(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string prefix = path.substr(directory.size()) + std::string(TEMPORARY_MARK);
    DIR* const listing = opendir(directory.empty() ? "." : directory.c_str());
    if (listing == nullptr) {
        return;
    }
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.starts_with(prefix)) {
            unlink((directory + name).c_str());
        }
    }
    closedir(listing);
}

Result NativeSystem::file_status(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        const int error = errno;
        // A path through a file that is no directory names nothing either.
        const bool missing = error == ENOENT || error == ENOTDIR;
        return Result::failure(missing ? Result::Code::Missing : Result::Code::Failed, path, system_reason(error));
    }
    if (!S_ISREG(info.st_mode)) {
        return Result::failure(Result::Code::Failed, path, "not a regular file");
    }
    return Result::success();
}

Result NativeSystem::file_kind(const std::string& path, FileKind& kind) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) {
            kind = FileKind::Missing;
            return Result::success();
        }
        return Result::failure(Result::Code::Failed, path, system_reason(error));
    }
    kind = S_ISREG(info.st_mode)    ? FileKind::Regular
           : S_ISDIR(info.st_mode)  ? FileKind::Directory
           : S_ISFIFO(info.st_mode) ? FileKind::Pipe
           : S_ISCHR(info.st_mode)  ? FileKind::CharacterDevice
           : S_ISBLK(info.st_mode)  ? FileKind::BlockDevice
           : S_ISSOCK(info.st_mode) ? FileKind::Socket
                                    : FileKind::Other;
    if (kind == FileKind::CharacterDevice) {
        // Opened only to ask, never to become the controlling terminal.
        const UniqueFd device(open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        if (device.get() >= 0 && isatty(device.get()) == 1) {
            kind = FileKind::Terminal;
        }
    }
    return Result::success();
}

Result NativeSystem::read_link(const std::string& path, std::string& target) {
    target.clear();
    struct stat link {};
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
        return Result::success();
    }
    struct stat directory {};
    const bool shared = stat(directory_of(path).c_str(), &directory) == 0 && (directory.st_mode & S_ISVTX) != 0 &&
                        (directory.st_mode & S_IWOTH) != 0;
    if (shared && link.st_uid != geteuid() && link.st_uid != directory.st_uid) {
        return Result::failure(Result::Code::Failed, path,
                               path + " is a link of another user, " + user_name(link.st_uid) +
                                   ", in a directory that others may write; vardeko follows only its own user's and "
                                   "the directory owner's links there");
    }
    // The size lstat gives is only a hint: some file systems say 0.
    std::string buffer;
    for (std::size_t size = 256;; size *= 2) {
        buffer.resize(size);
        const ssize_t length = readlink(path.c_str(), buffer.data(), size);
        if (length < 0) {
            return Result::success();
        }
        if (static_cast<std::size_t>(length) < size) {
            buffer.resize(static_cast<std::size_t>(length));
            target = buffer;
            return Result::success();
        }
    }
}

std::string NativeSystem::home_directory() {
    // $HOME first, as the shell's ~ takes it; the user database when it
    // is unset.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    const passwd* user = getpwuid(getuid());
    return user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "";
}

}  // namespace vardeko
