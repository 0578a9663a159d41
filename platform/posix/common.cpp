#include "platform/posix/common.h"
#include "platform/native_system.h"
#include "platform/system_words.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace vardeko::posix {

// The bytes pass through a piece of the stack that
// the cache holds: reading straight into `contents` would have it zeroed
// first, one more pass over a large vault's memory. The piece is wiped
// after, since the file may be a CSV export in the clear.
bool append_up_to(int fd, Secret& contents, std::size_t limit) {
    const std::size_t PIECE = 64 * 1024;
    char piece[PIECE];
    bool read_all = true;
    while (contents.size() < limit) {
        const ssize_t count = read(fd, piece, std::min(PIECE, limit - contents.size()));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            read_all = count == 0;
            break;
        }
        contents.append(piece, static_cast<std::size_t>(count));
    }
    const int error = errno;
    wipe_memory(piece, sizeof piece);
    errno = error;
    return read_all;
}

std::string system_reason(int error) {
    return std::generic_category().message(error);
}

std::string user_name(uid_t user) {
    const std::string number = "uid " + std::to_string(user);
    std::vector<char> buffer(4096);
    passwd entry{};
    passwd* found = nullptr;
    // An unknown user is no error here: the call returns 0 and leaves `found` null.
    if (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return number;
    }
    return std::string(found->pw_name) + " (" + number + ")";
}

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

bool directory_refuses_files(const std::string& directory) {
    return access(directory.c_str(), W_OK | X_OK) != 0;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

int UniqueFd::close_now() {
    const int result = fd_ >= 0 ? close(fd_) : 0;
    // Forgotten even when close fails, so the destructor cannot close a number that has since been
    // given to another file.
    fd_ = -1;
    return result;
}

bool Pipe::open() {
    int ends[2];
    if (pipe(ends) != 0) {
        return false;
    }
    read_end.reset(ends[0]);
    write_end.reset(ends[1]);
    return true;
}

void UniqueFd::reset(int fd) {
    close_now();
    fd_ = fd;
}

bool write_all(int fd, std::string_view contents) {
    const char* next = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        const ssize_t written = write(fd, next, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // A write of zero bytes sets no errno, and callers report errno.
            if (written == 0) {
                errno = EIO;
            }
            return false;
        }
        // A short write goes on where it stopped: 4 of 10 bytes taken leaves 6.
        next += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

int milliseconds_until(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Rounded down, so 1.9 ms left gives 1; a past deadline gives 0.
    return left < 0 ? 0 : static_cast<int>(left);
}


}  // namespace vardeko::posix

namespace vardeko {

const SystemWords& system_words() {
    static const SystemWords words{
        "Ctrl+D",
        R"(  --password-fd N        read the master password as one line from file
                         descriptor N (0: standard input); the line end is not
                         part of it. One try: a wrong password exits with 5.
                         There is no option or variable that takes the
                         password itself: other users can read a process's
                         arguments and environment.
)",
        R"(  --clipboard terminal   send passwords to the terminal's clipboard with the
                         OSC 52 sequence, also where a desktop clipboard can
                         be reached; without the option this is done only
                         where none can (no DISPLAY or WAYLAND_DISPLAY, as
                         over SSH, or no clipboard tool) and standard output
                         is a terminal; the terminal must allow it
  --clipboard system     only the desktop's clipboard, never the terminal's
)",
        "", ""};
    return words;
}

// POSIX systems have no ANSI code page: text files are read as UTF-8.
bool NativeSystem::text_of_ansi_code_page(std::string_view, Secret&, std::string&) {
    return false;
}

// Programs here take UTF-8 without a mark, and some (a shell script's
// head, a CSV reader of their own) take the mark for text.
bool NativeSystem::exports_begin_with_byte_order_mark() {
    return false;
}

}  // namespace vardeko
