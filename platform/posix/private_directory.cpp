// The directory of this user's own where what must not be shared lives:
// the locks of vaults in shared directories, the sockets of sessions. It
// is one place for all of the user's programs, whatever their environment
// says: a session started from cron, su or ssh is found from the desktop.

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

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

// Makes `directory` with mode 0700 unless something is there already.
bool make_directory(const std::string& directory) {
    if (mkdir(directory.c_str(), 0700) == 0) {
        // The umask may have narrowed the mode asked for.
        chmod(directory.c_str(), 0700);
        return true;
    }
    return errno == EEXIST;
}

// The user's home as the user database has it (not $HOME, which su and
// sudo may leave as another user's): a directory of this user's; else
// why it is none.
std::optional<std::string> home_of_user(std::string& home) {
    const passwd* const entry = getpwuid(geteuid());
    if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] != '/') {
        return "the user database names no home directory for " + user_name(geteuid());
    }
    home = entry->pw_dir;
    struct stat info {};
    if (stat(home.c_str(), &info) != 0) {
        return "the home directory " + home + " cannot be used (" + system_reason(errno) + ")";
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
        return "the home directory " + home + " is not " + user_name(geteuid()) + "'s own";
    }
    return std::nullopt;
}

// The place under the home directory, made as far as it is missing.
std::optional<std::string> place_in_home(const std::string& home, std::string& directory) {
    const std::string local = home + "/.local";
    const std::string state = local + "/state";
    directory = state + "/vardeko";
    if (!make_directory(local) || !make_directory(state) || !make_directory(directory)) {
        return "cannot make " + directory + " (" + system_reason(errno) + ")";
    }
    return not_private(directory);
}

Result unusable(const std::string& directory, std::string_view holds, const std::string& why,
                const std::string& remedy) {
    return Result::failure(Result::Code::Failed, directory,
                           directory + ", where " + std::string(holds) + " live, cannot be used: " + why + "; " +
                               remedy);
}

}  // namespace

Result private_directory(std::string& directory, std::string_view used_for, std::string_view holds) {
    const std::string own_place = "set " + std::string(RUNTIME_DIRECTORY_VARIABLE) +
                                  " to a directory of yours with mode 0700 for every vardeko you run";
    if (const char* const chosen = std::getenv(RUNTIME_DIRECTORY_VARIABLE); chosen != nullptr && *chosen != '\0') {
        // Made absolute at the start (prepare_process).
        directory = chosen;
        if (const std::optional<std::string> why = not_private(directory)) {
            return unusable(directory, holds, *why + " (" + std::string(RUNTIME_DIRECTORY_VARIABLE) + " names it)",
                            "name a directory of yours with mode 0700");
        }
        return Result::success();
    }
    std::string home;
    std::optional<std::string> no_home = home_of_user(home);
    if (!no_home) {
        const std::optional<std::string> why = place_in_home(home, directory);
        if (!why) {
            return Result::success();
        }
        return unusable(directory, holds, *why, "chmod 700 it if it is yours, or " + own_place);
    }
    // Without a home of its own (a system user's /nonexistent), the user's
    // directory under /tmp; TMPDIR is not asked, so that every program of
    // the user's finds the same one. Anyone may have made it first: it is
    // looked at, not trusted.
    directory = "/tmp/vardeko-" + std::to_string(geteuid());
    if (!make_directory(directory)) {
        return Result::failure(Result::Code::Failed, directory,
                               "cannot make " + directory + " for " + std::string(used_for) + " (" +
                                   system_reason(errno) + ")");
    }
    if (const std::optional<std::string> why = not_private(directory)) {
        return unusable(directory, holds, *why + ", and " + *no_home, own_place);
    }
    return Result::success();
}

}  // namespace vardeko::posix
