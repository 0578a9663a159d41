// The directory of this user's own where what must not be shared lives:
// the locks of vaults in shared directories, the sockets of sessions.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "platform/posix/common.h"

namespace vardeko::posix {

namespace {

// Why `directory` is not a directory that only this user can use, or
// nothing when it is one: not a link, this user's, mode 0700.
std::optional<std::string> not_private(const std::string& directory) {
    struct stat info {};
    if (lstat(directory.c_str(), &info) != 0) {
        return system_reason(errno);
    }
    if (S_ISLNK(info.st_mode)) {
        return "it is a link";
    }
    if (!S_ISDIR(info.st_mode)) {
        return "it is not a directory";
    }
    if (info.st_uid != geteuid()) {
        return "it belongs to another user, " + user_name(info.st_uid);
    }
    if ((info.st_mode & 07777) != 0700) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        return std::string("its mode is ") + mode + ", not 0700";
    }
    return std::nullopt;
}

}  // namespace

Result private_directory(std::string& directory, std::string_view used_for, std::string_view holds) {
    const char* const runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/' && !not_private(runtime)) {
        directory = runtime;
        return Result::success();
    }
    std::error_code error;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    directory = ((error ? std::filesystem::path("/tmp") : temporary) / ("vardeko-" + std::to_string(geteuid())))
                    .string();
    // The umask may have narrowed the mode asked for.
    if (mkdir(directory.c_str(), 0700) == 0) {
        chmod(directory.c_str(), 0700);
    } else if (errno != EEXIST) {
        return Result::failure(Result::Code::Failed, directory,
                               "cannot make " + directory + " for " + std::string(used_for) + " (" + system_reason(errno) + ")");
    }
    if (const std::optional<std::string> why = not_private(directory)) {
        return Result::failure(Result::Code::Failed, directory,
                               directory + ", where " + std::string(holds) + " live, cannot be used: " +
                                   *why + "; remove it");
    }
    return Result::success();
}


}  // namespace vardeko::posix
