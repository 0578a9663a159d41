// Sessions over Unix sockets in this user's private directory.

#include "platform/session_channel.h"

#include <algorithm>
#include <list>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "crypto/crypto.h"
#include "platform/native_system.h"
#include "platform/posix/common.h"
#include "platform/posix/programs.h"

namespace vardeko {

using namespace posix;

namespace {

// Short, so that a socket's path fits a socket address (107 bytes) under a
// long home directory; 64 bits of the digest tell a user's vaults apart.
const std::string_view SOCKET_PREFIX = "session-";
const std::size_t SOCKET_DIGEST_BYTES = 8;
// Keys the digest that names a session's socket after its vault.
const std::string_view SOCKET_NAME_KEY = "vardeko session";
// How long one end waits for the other within a connection: the session
// reads the vault file before it answers.
const int PATIENCE_SECONDS = 10;
// How long a connection that has asked nothing yet waits beside the others
// before the session lets it go.
const auto SILENCE_ALLOWED = std::chrono::seconds(PATIENCE_SECONDS);
// How long the session waits for the rest of a request that has begun: a
// client writes it whole at once, so only one that stalls takes longer.
const int REST_OF_REQUEST_SECONDS = 1;

#ifdef MSG_NOSIGNAL
const int SEND_FLAGS = MSG_NOSIGNAL;
#else
const int SEND_FLAGS = 0;
#endif

Result failed(const std::string& problem) {
    return Result::failure(Result::Code::Failed, "", problem);
}

Result session_directory(std::string& directory) {
    return private_directory(directory, "the sessions", "the sessions of unlocked vaults");
}

// A file system that holds no sockets (some network and FUSE ones) says so
// here: another directory may.
Result cannot_bind(const std::string& path, int error) {
    return failed("cannot make the session's socket " + path + " (" + system_reason(error) + "); set " +
                  std::string(RUNTIME_DIRECTORY_VARIABLE) + " to a directory of yours on a local file system");
}

std::string socket_name(const std::string& vault_path) {
    unsigned char digest[crypto::HMAC_SIZE];
    crypto::hmac_sha256(SOCKET_NAME_KEY, vault_path, digest);
    static const char DIGITS[] = "0123456789abcdef";
    std::string name(SOCKET_PREFIX);
    for (std::size_t i = 0; i < SOCKET_DIGEST_BYTES; ++i) {
        name += DIGITS[digest[i] >> 4];
        name += DIGITS[digest[i] & 0x0f];
    }
    return name;
}

bool address_of(const std::string& path, sockaddr_un& address) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The user at the other end of a connected socket is this one.
bool peer_is_this_user(int fd) {
#ifdef SO_PEERCRED
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
#else
    uid_t user = 0;
    gid_t group = 0;
    return getpeereid(fd, &user, &group) == 0 && user == geteuid();
#endif
}

void set_patience(int fd, int seconds) {
    const timeval patience{seconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
#ifdef SO_NOSIGPIPE
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
}

class SocketConnection final : public SessionConnection {
public:
    explicit SocketConnection(int fd, int patience_seconds = PATIENCE_SECONDS) : fd_(fd) {
        set_patience(fd, patience_seconds);
    }

    bool write(std::string_view bytes) override {
        while (!bytes.empty()) {
            const ssize_t sent = send(fd_.get(), bytes.data(), bytes.size(), SEND_FLAGS);
            if (sent < 0 && errno == EINTR) {
                continue;
            }
            if (sent <= 0) {
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    bool read(char* bytes, std::size_t size) override {
        while (size > 0) {
            const ssize_t got = recv(fd_.get(), bytes, size, 0);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                return false;
            }
            bytes += got;
            size -= static_cast<std::size_t>(got);
        }
        return true;
    }

private:
    UniqueFd fd_;
};

// A connection of this user's to the socket at `path`; null when nothing
// listens there or someone else does.
std::unique_ptr<SessionConnection> connect_to(const std::string& path) {
    sockaddr_un address{};
    if (!address_of(path, address)) {
        return nullptr;
    }
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0 || connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        !peer_is_this_user(fd.get())) {
        return nullptr;
    }
    return std::make_unique<SocketConnection>(fd.release());
}

class SocketListener final : public SessionListener {
public:
    SocketListener(int fd, std::string path, const struct stat& bound) : fd_(fd), path_(std::move(path)), bound_(bound) {}

    ~SocketListener() override {
        // Only the socket this session made: a later session may have
        // taken the place over.
        struct stat now {};
        if (lstat(path_.c_str(), &now) == 0 && now.st_dev == bound_.st_dev && now.st_ino == bound_.st_ino) {
            unlink(path_.c_str());
        }
    }

    // One poll over the listening socket and every connection that has not
    // asked yet: the first whose request arrives (or which hangs up) is
    // served, and none waits on another.
    std::unique_ptr<SessionConnection> accept(std::chrono::milliseconds patience) override {
        const auto until = std::chrono::steady_clock::now() + patience;
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            let_silent_ones_go(now);
            auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now);
            for (const Waiting& waiting : waiting_) {
                wait = std::min(wait,
                                std::chrono::ceil<std::chrono::milliseconds>(waiting.since + SILENCE_ALLOWED - now));
            }
            std::vector<pollfd> watched{{fd_.get(), POLLIN, 0}};
            for (const Waiting& waiting : waiting_) {
                watched.push_back({waiting.fd.get(), POLLIN, 0});
            }
            const int ready =
                poll(watched.data(), watched.size(), static_cast<int>(std::max<long long>(wait.count(), 0)));
            if (ready < 0 && errno != EINTR) {
                return nullptr;
            }
            auto waiting = waiting_.begin();
            for (std::size_t i = 1; ready > 0 && i < watched.size(); ++i, ++waiting) {
                if (watched[i].revents != 0) {
                    const int fd = waiting->fd.release();
                    waiting_.erase(waiting);
                    return std::make_unique<SocketConnection>(fd, REST_OF_REQUEST_SECONDS);
                }
            }
            if (ready > 0 && (watched[0].revents & POLLIN) != 0) {
                UniqueFd connection(accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
                if (connection.get() >= 0 && peer_is_this_user(connection.get())) {
                    waiting_.emplace_back(connection.release(), std::chrono::steady_clock::now());
                }
                continue;
            }
            if (std::chrono::steady_clock::now() >= until) {
                return nullptr;
            }
        }
    }

private:
    struct Waiting {
        Waiting(int connection, std::chrono::steady_clock::time_point at) : fd(connection), since(at) {}
        UniqueFd fd;
        std::chrono::steady_clock::time_point since;
    };

    void let_silent_ones_go(std::chrono::steady_clock::time_point now) {
        waiting_.remove_if([now](const Waiting& waiting) { return now - waiting.since >= SILENCE_ALLOWED; });
    }

    UniqueFd fd_;
    std::string path_;
    struct stat bound_;
    std::list<Waiting> waiting_;
};

}  // namespace

Result NativeSystem::listen_for_session(const std::string& vault_path, std::unique_ptr<SessionListener>& listener) {
    std::string directory;
    if (const Result found = session_directory(directory); !found.ok()) {
        return found;
    }
    const std::string path = directory + "/" + socket_name(vault_path);
    sockaddr_un address{};
    if (!address_of(path, address)) {
        return failed("the session's socket " + path + " has too long a name; set " +
                      std::string(RUNTIME_DIRECTORY_VARIABLE) + " to a directory of yours with a shorter one");
    }
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) {
        return failed("cannot make a socket (" + system_reason(errno) + ")");
    }
    const auto bind_socket = [&] {
        return bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    };
    if (!bind_socket()) {
        if (errno != EADDRINUSE) {
            return cannot_bind(path, errno);
        }
        if (connect_to(path) != nullptr) {
            return Result::failure(Result::Code::Busy, path, "a session of this vault is running");
        }
        // Left by a session that was killed: nothing answers there.
        unlink(path.c_str());
        if (!bind_socket()) {
            return cannot_bind(path, errno);
        }
    }
    struct stat bound {};
    if (chmod(path.c_str(), 0600) != 0 || lstat(path.c_str(), &bound) != 0 || listen(fd.get(), 16) != 0) {
        const int error = errno;
        unlink(path.c_str());
        return failed("cannot listen on " + path + " (" + system_reason(error) + ")");
    }
    // A client that went away between the poll and the accept must not
    // leave the session waiting in accept.
    fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) | O_NONBLOCK);
    listener = std::make_unique<SocketListener>(fd.release(), path, bound);
    return Result::success();
}

Result NativeSystem::connect_to_session(const std::string& vault_path, std::unique_ptr<SessionConnection>& session) {
    std::string directory;
    if (const Result found = session_directory(directory); !found.ok()) {
        return found;
    }
    session = connect_to(directory + "/" + socket_name(vault_path));
    return Result::success();
}

Result NativeSystem::connect_to_every_session(std::vector<std::unique_ptr<SessionConnection>>& sessions) {
    std::string directory;
    if (const Result found = session_directory(directory); !found.ok()) {
        return found;
    }
    DIR* const listing = opendir(directory.c_str());
    if (listing == nullptr) {
        return failed("cannot list " + directory + " (" + system_reason(errno) + ")");
    }
    while (const dirent* entry = readdir(listing)) {
        if (std::string_view(entry->d_name).starts_with(SOCKET_PREFIX)) {
            if (std::unique_ptr<SessionConnection> session = connect_to(directory + "/" + entry->d_name)) {
                sessions.push_back(std::move(session));
            }
        }
    }
    closedir(listing);
    return Result::success();
}

std::string NativeSystem::identity_path(const std::string& path) {
    return path;
}

Result NativeSystem::start_session_process(std::string_view handover) {
    Pipe to_session;
    Pipe report;
    if (!to_session.open() || !report.open()) {
        return failed("cannot start the session (" + system_reason(errno) + ")");
    }
    for (const int fd : {to_session.write_end.get(), report.read_end.get(), report.write_end.get()}) {
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    std::string program = "vardeko";
    std::string argument(SESSION_ARGUMENT);
    char* argv[] = {program.data(), argument.data(), nullptr};
    const pid_t child = fork();
    if (child < 0) {
        return failed("cannot start the session (" + system_reason(errno) + ")");
    }
    if (child == 0) {
        // Twice, so that the session is no child of this vardeko's, which
        // does not wait for it.
        setsid();
        if (fork() != 0) {
            _exit(0);
        }
        default_signals();
        dup2(to_session.read_end.get(), STDIN_FILENO);
        dup2(report.write_end.get(), STDOUT_FILENO);
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, STDERR_FILENO);
        // Holds no directory busy, an unmount's among them.
        if (chdir("/") != 0) {
            _exit(127);
        }
        close_others_on_exec();
        exec_own_program(argv);
        const std::string why = "cannot start vardeko again (" + system_reason(errno) + ")\n";
        write_all(report.write_end.get(), why);
        _exit(127);
    }
    int ignored = 0;
    while (waitpid(child, &ignored, 0) < 0 && errno == EINTR) {
    }
    to_session.read_end.close_now();
    report.write_end.close_now();
    const bool handed = write_all(to_session.write_end.get(), handover);
    to_session.write_end.close_now();
    std::string line;
    char byte = 0;
    ssize_t got = 0;
    while ((got = ::read(report.read_end.get(), &byte, 1)) != 0) {
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 || byte == '\n') {
            break;
        }
        line += byte;
    }
    if (!handed || got <= 0) {
        return failed(line.empty() ? "the session ended as it started" : line);
    }
    return line.empty() ? Result::success() : failed(line);
}

void report_session_start(std::string_view report) {
    write_all(STDOUT_FILENO, std::string(report) + "\n");
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, STDOUT_FILENO);
    close(null_fd);
}

}  // namespace vardeko
