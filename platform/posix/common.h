#pragma once

// What the POSIX implementation files share.

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <charconv>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/result.h"
#include "platform/secret.h"

namespace vardeko::posix {

std::string system_reason(int error);

// Appends up to `limit` bytes from `fd` to `contents`; false, with errno
// set, when a read fails.
bool append_up_to(int fd, Secret& contents, std::size_t limit);

// A user as a person would name them: "mallory (uid 1001)", or the number
// alone when the system knows no name for it.
std::string user_name(uid_t user);

// The directory a path names its file in ("." for a bare name; otherwise
// with its trailing '/').
std::string directory_of(const std::string& path);

// The directory does not let this user make files in it.
bool directory_refuses_files(const std::string& directory);

// Names the directory of this user's own instead of the one under the home
// directory: for a user whose home cannot hold it, and for tests.
inline constexpr char RUNTIME_DIRECTORY_VARIABLE[] = "VARDEKO_RUNTIME_DIR";

// The directory of this user's own: the one RUNTIME_DIRECTORY_VARIABLE
// names, else .local/state/vardeko under the home directory the user
// database gives, else (for a user without a home) one under /tmp named
// for the user. None of it depends on XDG_RUNTIME_DIR, TMPDIR or HOME,
// which differ between a user's logins. It is looked at, not trusted. A
// failure says why it cannot be used and what to do, naming what it is
// `used_for` and what it `holds`.
Result private_directory(std::string& directory, std::string_view used_for, std::string_view holds);

// A descriptor closed when it goes out of scope, on every path.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }
    // Closes it now, for callers that must know whether the close worked.
    int close_now();
    // Gives the descriptor up, unclosed.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Takes `fd` in place of the one held, which is closed.
    void reset(int fd);

private:
    int fd_;
};

// Both ends of a pipe, each closed when it goes out of scope.
struct Pipe {
    UniqueFd read_end;
    UniqueFd write_end;

    bool open();
};

// SIGPIPE ignored for the object's lifetime, then as it was: a reader
// that stops early fails the write with EPIPE instead of ending vardeko.
class SigpipeIgnored {
public:
    SigpipeIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, &previous_);
    }
    ~SigpipeIgnored() { sigaction(SIGPIPE, &previous_, nullptr); }
    SigpipeIgnored(const SigpipeIgnored&) = delete;
    SigpipeIgnored& operator=(const SigpipeIgnored&) = delete;

private:
    struct sigaction previous_ {};
};

// Whether standard descriptor `descriptor` was closed when vardeko
// started (and holds the null device since).
bool closed_at_start(int descriptor);

// Writes all of `contents`, through interruptions; errno tells why not.
bool write_all(int fd, std::string_view contents);

template <typename Number>
bool parse_number(std::string_view text, Number& number) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size();
}

using Clock = std::chrono::steady_clock;

int milliseconds_until(Clock::time_point deadline);

}  // namespace vardeko::posix
