// Linux, macOS and other POSIX systems.

#include <fcntl.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#if defined(__linux__) || defined(__APPLE__)
#include <sys/xattr.h>
#endif
#include <termios.h>
#include <unistd.h>

extern char** environ;

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <new>
#include <functional>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "vault/secret.h"

namespace vardeko {

namespace {

std::string system_reason(int error) {
    return std::generic_category().message(error);
}

// --- Terminal -------------------------------------------------------------

// Keys come from the controlling terminal rather than standard input, so
// words typed ahead on the command line stay there for the next prompt.
int keyboard_fd = -1;
termios saved_modes;
termios raw_modes;
// Set by the continue handler; the next key read reports it so that the
// prompt is drawn again over whatever the shell printed meanwhile.
volatile sig_atomic_t resumed = 0;
// A byte read while looking for the rest of an escape sequence that turned
// out to belong to the next key.
int pushed_back = -1;

// Within an escape sequence the bytes come in one burst; a lone Esc is
// followed by nothing for much longer than this.
const int ESCAPE_WAIT_MS = 50;

// Every signal whose default action ends the process (SIGKILL aside, which
// cannot be caught): the terminal is restored first, so the user's shell
// never stays without echo. Stop and continue give the terminal back and
// take it again.
std::vector<int> handled_signals() {
    std::vector<int> signals = {SIGTERM, SIGHUP,  SIGINT,  SIGQUIT, SIGABRT,   SIGPIPE, SIGALRM,
                                SIGUSR1, SIGUSR2, SIGILL,  SIGTRAP, SIGBUS,    SIGFPE,  SIGSEGV,
                                SIGXCPU, SIGXFSZ, SIGSYS,  SIGPROF, SIGVTALRM, SIGTSTP, SIGCONT};
#ifdef __linux__
    // Elsewhere SIGIO is ignored by default; SIGSTKFLT and SIGPWR are Linux's.
    signals.insert(signals.end(), {SIGIO, SIGSTKFLT, SIGPWR});
    for (int real_time = SIGRTMIN; real_time <= SIGRTMAX; ++real_time) {
        signals.push_back(real_time);
    }
#endif
    return signals;
}

const std::vector<int> HANDLED_SIGNALS = handled_signals();
// By signal number.
struct sigaction saved_actions[NSIG];

void set_default_and_raise(int signal_number) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal_number, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal_number);
}

void restore_terminal_and_die(int signal_number) {
    tcsetattr(keyboard_fd, TCSANOW, &saved_modes);
    set_default_and_raise(signal_number);
}

void handle_signal(int signal_number);

struct sigaction handling_action() {
    struct sigaction action {};
    action.sa_handler = handle_signal;
    sigemptyset(&action.sa_mask);
    for (int other : HANDLED_SIGNALS) {
        sigaddset(&action.sa_mask, other);
    }
    // No SA_RESTART: a key read interrupted by a continue returns, so the
    // prompt can be drawn again.
    action.sa_flags = 0;
    return action;
}

// Stopped: the shell gets its terminal back as it left it; continued: the
// keys go unechoed again before any is read.
void handle_signal(int signal_number) {
    const int saved_errno = errno;
    if (signal_number == SIGTSTP) {
        tcsetattr(keyboard_fd, TCSANOW, &saved_modes);
        set_default_and_raise(SIGTSTP);
        // Continued here.
        const struct sigaction action = handling_action();
        sigaction(SIGTSTP, &action, nullptr);
        tcsetattr(keyboard_fd, TCSANOW, &raw_modes);
        resumed = 1;
    } else if (signal_number == SIGCONT) {
        tcsetattr(keyboard_fd, TCSANOW, &raw_modes);
        resumed = 1;
    } else {
        restore_terminal_and_die(signal_number);
    }
    errno = saved_errno;
}

void install_handlers() {
    const struct sigaction action = handling_action();
    for (const int signal_number : HANDLED_SIGNALS) {
        sigaction(signal_number, &action, &saved_actions[signal_number]);
        // A signal the starter chose to ignore (nohup's SIGHUP) stays
        // ignored: it must not start ending vardeko.
        if (saved_actions[signal_number].sa_handler == SIG_IGN) {
            sigaction(signal_number, &saved_actions[signal_number], nullptr);
        }
    }
}

void remove_handlers() {
    for (const int signal_number : HANDLED_SIGNALS) {
        sigaction(signal_number, &saved_actions[signal_number], nullptr);
    }
}

// A byte, or -1 when none comes within `wait_ms` (-1: wait for ever) or the
// terminal is gone. -2 when a continue interrupted the wait.
int next_byte(int wait_ms) {
    if (pushed_back >= 0) {
        const int byte = pushed_back;
        pushed_back = -1;
        return byte;
    }
    for (;;) {
        if (resumed) {
            resumed = 0;
            return -2;
        }
        if (wait_ms >= 0) {
            pollfd poll_fd{keyboard_fd, POLLIN, 0};
            const int ready = poll(&poll_fd, 1, wait_ms);
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready <= 0) {
                return -1;
            }
        }
        unsigned char byte = 0;
        const ssize_t count = read(keyboard_fd, &byte, 1);
        if (count == 1) {
            return byte;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        return -1;
    }
}

// After ESC: CSI (ESC [ parameters, intermediates, a final byte) and SS3
// (ESC O and one byte) are swallowed whole; anything else is left for the
// next read.
void skip_escape_sequence() {
    const int second = next_byte(ESCAPE_WAIT_MS);
    if (second == '[') {
        for (int byte = next_byte(ESCAPE_WAIT_MS); byte >= 0; byte = next_byte(ESCAPE_WAIT_MS)) {
            if (byte >= 0x40 && byte <= 0x7e) {
                return;
            }
        }
    } else if (second == 'O') {
        next_byte(ESCAPE_WAIT_MS);
    } else if (second >= 0) {
        pushed_back = second;
    }
}

// --- Files ----------------------------------------------------------------

// A descriptor closed when it goes out of scope, on every path.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }
    // Closes it now, for callers that must know whether the close worked.
    int close_now() {
        const int result = close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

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

// Reads up to `size` bytes into `target`; the count read, or -1.
ssize_t read_up_to(int fd, char* target, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t count = read(fd, target + got, size - got);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return -1;
        }
        if (count == 0) {
            break;
        }
        got += static_cast<std::size_t>(count);
    }
    return static_cast<ssize_t>(got);
}

// The directory holding `path` does not let this user make files in it.
bool directory_refuses_files(const std::string& directory) {
    return access(directory.c_str(), W_OK | X_OK) != 0;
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
            if (written == 0) {
                errno = EIO;
            }
            return false;
        }
        next += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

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

// The replacement gets the old file's owner, group, permissions and
// extended attributes. Only root can give a file away; a group the user is
// not in cannot be kept either, and then that group's access is not handed
// to another group. An ACL that cannot be copied would leave its mask as
// the group's bits: group and others then lose their access instead.
void take_over_attributes(int fd, int old_fd, const struct stat& old) {
    mode_t mode = old.st_mode & 0777;
    if (fchown(fd, old.st_uid, old.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
        mode &= static_cast<mode_t>(~S_IRWXG);
    }
    if (!copy_extended_attributes(old_fd, fd)) {
        mode &= static_cast<mode_t>(~(S_IRWXG | S_IRWXO));
    }
    fchmod(fd, mode);
}

const auto LOCK_RETRY = std::chrono::milliseconds(20);

// --- Clipboard ------------------------------------------------------------

bool is_set(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

std::string find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) {
        return "";
    }
    std::string directories = path;
    std::size_t start = 0;
    while (start <= directories.size()) {
        std::size_t end = directories.find(':', start);
        if (end == std::string::npos) {
            end = directories.size();
        }
        const std::string directory = directories.substr(start, end - start);
        // An empty entry means the current directory, where a vault lives and
        // a stranger's file could wait: never run anything from there.
        if (!directory.empty() && directory[0] == '/') {
            const std::string candidate = directory + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
        start = end + 1;
    }
    return "";
}

using Clock = std::chrono::steady_clock;

int milliseconds_until(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

std::string duration_text(std::chrono::milliseconds duration) {
    if (duration.count() % 1000 == 0) {
        return std::to_string(duration.count() / 1000) + " seconds";
    }
    return std::to_string(duration.count()) + " ms";
}

enum class ToolRun { Done, Failed, TimedOut };

// In a child: runs `program` in a session of its own, so that it outlives
// vardeko and its terminal, with `input` as its standard input, `output`
// (or nothing, when -1) as its standard output, and its chatter kept off the
// screen. Never returns.
[[noreturn]] void run_in_own_session(const std::string& program, const std::vector<std::string>& arguments,
                                     int input, int output) {
    setsid();
    dup2(input, STDIN_FILENO);
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(output >= 0 ? output : null_fd, STDOUT_FILENO);
    dup2(null_fd, STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
}

// Waits for the tool no longer than `patience`, and ends it when it takes
// longer.
// Runs a clipboard tool in a session of its own. `input` goes to it on a
// pipe, never in its arguments or environment; with `output`, what it
// prints is collected there instead, up to `output_limit` bytes: a tool that
// prints more is ended, and the output kept is one byte longer than the
// limit.
ToolRun run_tool(const std::string& program, const std::vector<std::string>& arguments, std::string_view input,
                 std::chrono::milliseconds patience, Secret* output = nullptr,
                 std::size_t output_limit = static_cast<std::size_t>(-1) - 1) {
    int to_tool[2];
    int from_tool[2] = {-1, -1};
    if (pipe(to_tool) != 0) {
        return ToolRun::Failed;
    }
    if (output != nullptr && pipe(from_tool) != 0) {
        close(to_tool[0]);
        close(to_tool[1]);
        return ToolRun::Failed;
    }
    // The tool must hold only its own ends, or it never sees the end of
    // its input.
    fcntl(to_tool[1], F_SETFD, FD_CLOEXEC);
    if (output != nullptr) {
        fcntl(from_tool[0], F_SETFD, FD_CLOEXEC);
    }
    const pid_t child = fork();
    if (child < 0) {
        for (const int fd : {to_tool[0], to_tool[1], from_tool[0], from_tool[1]}) {
            if (fd >= 0) {
                close(fd);
            }
        }
        return ToolRun::Failed;
    }
    if (child == 0) {
        run_in_own_session(program, arguments, to_tool[0], output != nullptr ? from_tool[1] : -1);
    }
    close(to_tool[0]);
    if (output != nullptr) {
        close(from_tool[1]);
    }
    const Clock::time_point deadline = Clock::now() + patience;
    // A tool that dies before reading everything must not take vardeko with it.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &previous);
    fcntl(to_tool[1], F_SETFL, O_NONBLOCK);
    bool worked = true;
    bool timed_out = false;
    for (std::string_view left = input; !left.empty();) {
        pollfd poll_fd{to_tool[1], POLLOUT, 0};
        const int ready = poll(&poll_fd, 1, milliseconds_until(deadline));
        if (ready == 0) {
            timed_out = true;
            break;
        }
        const ssize_t count = ready < 0 ? -1 : write(to_tool[1], left.data(), left.size());
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (count <= 0) {
            worked = false;
            break;
        }
        left.remove_prefix(static_cast<std::size_t>(count));
    }
    close(to_tool[1]);
    sigaction(SIGPIPE, &previous, nullptr);
    if (output != nullptr) {
        char buffer[4096];
        while (!timed_out) {
            if (output->size() > output_limit) {
                // Enough to know it differs: a tool that never stops
                // printing is not read to its end.
                kill(-child, SIGKILL);
                kill(child, SIGKILL);
                break;
            }
            pollfd poll_fd{from_tool[0], POLLIN, 0};
            const int ready = poll(&poll_fd, 1, milliseconds_until(deadline));
            if (ready == 0) {
                timed_out = true;
                break;
            }
            const std::size_t wanted = std::min(sizeof buffer, output_limit + 1 - output->size());
            const ssize_t count = ready < 0 ? -1 : read(from_tool[0], buffer, wanted);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                worked = worked && count == 0;
                break;
            }
            output->append(buffer, static_cast<std::size_t>(count));
        }
        wipe_memory(buffer, sizeof buffer);
        close(from_tool[0]);
    }
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) {
            break;
        }
        if (done < 0 && errno != EINTR) {
            return ToolRun::Failed;
        }
        if (timed_out || Clock::now() >= deadline) {
            // The tool leads a process group of its own: end all of it.
            kill(-child, SIGKILL);
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return ToolRun::TimedOut;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (output != nullptr && output->size() > output_limit) {
        return ToolRun::Done;
    }
    return worked && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ToolRun::Done : ToolRun::Failed;
}

// A clipboard tool family: how it copies, pastes and clears.
struct ClipboardTool {
    std::vector<std::string> copy;
    std::vector<std::string> paste;
    // Given nothing on standard input.
    std::vector<std::string> clear;
    // The environment variable that says its clipboard is there; none for
    // the system's own.
    const char* session;
};

// The first choice first.
const ClipboardTool CLIPBOARD_TOOLS[] = {
    {{"pbcopy"}, {"pbpaste"}, {"pbcopy"}, nullptr},
    {{"wl-copy"}, {"wl-paste", "--no-newline"}, {"wl-copy", "--clear"}, "WAYLAND_DISPLAY"},
    {{"xclip", "-selection", "clipboard"}, {"xclip", "-o", "-selection", "clipboard"},
     {"xclip", "-selection", "clipboard"}, "DISPLAY"},
    {{"xsel", "--clipboard", "--input"}, {"xsel", "--clipboard", "--output"}, {"xsel", "--clipboard", "--clear"},
     "DISPLAY"},
};

// The tool of the last successful copy, for the clearing.
const ClipboardTool* copied_with = nullptr;

const ClipboardTool* tool_named(std::string_view name) {
    for (const ClipboardTool& tool : CLIPBOARD_TOOLS) {
        if (tool.copy[0] == name) {
            return &tool;
        }
    }
    return nullptr;
}

ToolRun run_named_tool(const std::vector<std::string>& arguments, std::string_view input,
                       std::chrono::milliseconds patience, Secret* output = nullptr,
                       std::size_t output_limit = static_cast<std::size_t>(-1) - 1) {
    const std::string program = find_on_path(arguments[0]);
    return program.empty() ? ToolRun::Failed : run_tool(program, arguments, input, patience, output, output_limit);
}

// The program file, opened at start: after an upgrade or a rebuild the
// name may point to another file, or none.
int own_program_fd = -1;

std::string own_program_path() {
#ifdef __APPLE__
    char path[4096];
    std::uint32_t size = sizeof path;
    return _NSGetExecutablePath(path, &size) == 0 ? std::string(path) : std::string();
#else
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
#endif
}

// Starts the program file that was opened at start; by name where the
// system cannot start an open file. Returns only on failure.
void exec_own_program(char* const* argv) {
#ifdef __linux__
    if (own_program_fd >= 0) {
        fexecve(own_program_fd, argv, environ);
        return;
    }
#endif
    const std::string path = own_program_path();
    execv(path.c_str(), argv);
}

// The process that will clear what this process copied last; reaped as
// soon as it ends.
volatile sig_atomic_t clearer = -1;

void reap_clearer(int) {
    const int saved_errno = errno;
    const pid_t pid = clearer;
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == pid) {
        clearer = -1;
    }
    errno = saved_errno;
}

// How long a clearer that is told to stop may take before it is killed.
const auto CLEARER_PATIENCE = std::chrono::milliseconds(1000);

// Calls off the clearing arranged before, without waiting on a clearer
// that ignores the request or is stopped.
void end_clearer() {
    const pid_t pid = clearer;
    if (pid <= 0) {
        return;
    }
    kill(pid, SIGTERM);
    kill(pid, SIGCONT);
    const Clock::time_point deadline = Clock::now() + CLEARER_PATIENCE;
    for (;;) {
        const pid_t done = waitpid(pid, nullptr, WNOHANG);
        if (done == pid || (done < 0 && errno == ECHILD)) {
            break;
        }
        if (Clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    clearer = -1;
}

// In a child that is about to become another program: every signal back
// to its default and none blocked, whatever this process inherited.
void default_signals() {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (signal_number != SIGKILL && signal_number != SIGSTOP) {
            sigaction(signal_number, &fallback, nullptr);
        }
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// What the clearer compares with: the text's length and digest, never the
// text itself.
std::string fingerprint_of(std::string_view text) {
    return std::to_string(text.size()) + " " + std::to_string(std::hash<std::string_view>{}(text)) + "\n";
}

template <typename Number>
bool parse_number(std::string_view text, Number& number) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool open_keyboard() {
    keyboard_fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (keyboard_fd < 0) {
        return false;
    }
    if (tcgetattr(keyboard_fd, &saved_modes) != 0) {
        close(keyboard_fd);
        keyboard_fd = -1;
        return false;
    }
    raw_modes = saved_modes;
    // Output processing stays on so that line ends still return the carriage.
    raw_modes.c_lflag &= static_cast<tcflag_t>(~(ECHO | ICANON | ISIG | IEXTEN));
    raw_modes.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT));
    raw_modes.c_cc[VMIN] = 1;
    raw_modes.c_cc[VTIME] = 0;
    resumed = 0;
    pushed_back = -1;
    install_handlers();
    // TCSANOW: keys typed before the prompt belong to the password.
    if (tcsetattr(keyboard_fd, TCSANOW, &raw_modes) != 0) {
        remove_handlers();
        close(keyboard_fd);
        keyboard_fd = -1;
        return false;
    }
    return true;
}

int read_keyboard() {
    const int key = next_byte(-1);
    switch (key) {
    case -2:
        return KEY_RESUMED;
    case -1:
        return KEY_NONE;
    case '\n':
    case '\r':
        return KEY_ENTER;
    case 127:
    case 8:
        return KEY_BACKSPACE;
    case 27:
        skip_escape_sequence();
        return KEY_ESCAPE;
    default:
        return key;
    }
}

bool keyboard_has_key() {
    if (pushed_back >= 0) {
        return true;
    }
    pollfd poll_fd{keyboard_fd, POLLIN, 0};
    return poll(&poll_fd, 1, 0) > 0 && (poll_fd.revents & POLLIN) != 0;
}

void close_keyboard() {
    if (keyboard_fd < 0) {
        return;
    }
    tcsetattr(keyboard_fd, TCSANOW, &saved_modes);
    remove_handlers();
    close(keyboard_fd);
    keyboard_fd = -1;
}

bool input_is_terminal() {
    return isatty(STDIN_FILENO) != 0;
}

void suspend_process() {
    // The stop handler gives the terminal back, stops, and takes it again.
    if (keyboard_fd >= 0) {
        raise(SIGTSTP);
    }
}

ScreenShape screen_shape() {
    winsize size{};
    const int fd = keyboard_fd >= 0 ? keyboard_fd : STDOUT_FILENO;
    if (ioctl(fd, TIOCGWINSZ, &size) != 0) {
        return {0, true};
    }
    return {size.ws_col, true};
}

FileRead read_whole_file(const std::string& path, Secret& contents) {
    for (int tries = 0; tries < READ_TRIES; ++tries) {
        const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.get() < 0) {
            return {errno == ENOENT ? ReadState::Missing : ReadState::Failed, system_reason(errno), {}};
        }
        struct stat before {};
        if (fstat(fd.get(), &before) != 0) {
            return {ReadState::Failed, system_reason(errno), {}};
        }
        if (!S_ISREG(before.st_mode)) {
            return {ReadState::Failed, "not a regular file", {}};
        }
        const auto size = static_cast<std::uintmax_t>(before.st_size);
        if (size > contents.max_size() - 1) {
            return {ReadState::TooLarge, std::to_string(size) + " bytes, more than vardeko can hold in memory", {}};
        }
        // One byte more than the size: a file that grew shows it.
        try {
            contents.resize(static_cast<std::size_t>(size) + 1);
        } catch (const std::bad_alloc&) {
            return {ReadState::TooLarge, std::to_string(size) + " bytes, more than vardeko can hold in memory", {}};
        }
        const ssize_t got = read_up_to(fd.get(), contents.data(), contents.size());
        if (got < 0) {
            const int error = errno;
            contents.clear();
            return {ReadState::Failed, system_reason(error), {}};
        }
        struct stat after {};
        if (fstat(fd.get(), &after) != 0) {
            return {ReadState::Failed, system_reason(errno), {}};
        }
        if (static_cast<std::uintmax_t>(got) == size && same_version(before, after)) {
            contents.resize(static_cast<std::size_t>(size));
            return {ReadState::Read, "", identity_of(before)};
        }
        contents.clear();
    }
    return {ReadState::Failed, "the file kept changing while it was read", {}};
}

FileResult replace_file(const std::string& path, std::string_view contents, const FileIdentity& template_file,
                        FileIdentity& written) {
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
            return {false, "the directory " + directory + " does not allow the temporary file that a safe save needs (" +
                               system_reason(error) + ")"};
        }
        return {false, system_reason(error)};
    }
    fcntl(fd.get(), F_SETFD, FD_CLOEXEC);
    if (replaces) {
        take_over_attributes(fd.get(), old_fd.get(), old);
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
        return {false, system_reason(error)};
    }
    written = identity_of(created);
    sync_directory(directory);
    return {true, ""};
}

FileLock::FileLock(const std::string& path, std::chrono::milliseconds patience) : path_(path) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    const auto refused = [this, &path](int error) {
        std::string reason = system_reason(error);
        struct stat existing {};
        if (error == ELOOP) {
            reason = "it is a link, which a lock file must not be";
        } else if (error == EACCES && lstat(path.c_str(), &existing) == 0 && existing.st_uid != geteuid()) {
            reason = "it belongs to another user (" + reason + ")";
        } else if ((error == EACCES || error == EROFS || error == EPERM) &&
                   directory_refuses_files(directory_of(path))) {
            reason = "the directory " + directory_of(path) + " does not allow the lock file that a safe save needs (" +
                     reason + ")";
        }
        problem_ = "cannot take the lock " + path + ": " + reason;
    };
    for (;;) {
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (fd < 0) {
            refused(errno);
            return;
        }
        struct stat locked {};
        if (fstat(fd, &locked) == 0 && !S_ISREG(locked.st_mode)) {
            close(fd);
            problem_ = "cannot take the lock " + path + ": it is not a regular file";
            return;
        }
        if (locked.st_uid != geteuid() && geteuid() != 0) {
            // Someone else's lock file: holding it would lock nothing they
            // respect, and removing it is not ours to do.
            close(fd);
            problem_ = "cannot take the lock " + path + ": it belongs to another user";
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
        const int error = errno;
        close(fd);
        if (error != EWOULDBLOCK && error != EINTR) {
            refused(error);
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            problem_ = "another vardeko is saving it";
            return;
        }
        std::this_thread::sleep_for(LOCK_RETRY);
    }
}

FileLock::~FileLock() {
    if (held()) {
        unlink(path_.c_str());
        close(static_cast<int>(handle_));
    }
}

ClipboardResult copy_to_clipboard(std::string_view text, std::chrono::milliseconds patience) {
    bool any_session = false;
    for (const ClipboardTool& tool : CLIPBOARD_TOOLS) {
        if (tool.session != nullptr && !is_set(tool.session)) {
            continue;
        }
        any_session = any_session || tool.session != nullptr;
        const std::string program = find_on_path(tool.copy[0]);
        if (program.empty()) {
            continue;
        }
        switch (run_tool(program, tool.copy, text, patience)) {
        case ToolRun::Done:
            copied_with = &tool;
            return {true, ""};
        case ToolRun::Failed:
            return {false, "the clipboard tool " + tool.copy[0] + " failed"};
        case ToolRun::TimedOut:
            return {false,
                    "the clipboard tool " + tool.copy[0] + " did not answer within " + duration_text(patience)};
        }
    }
    if (!any_session) {
        return {false, "no graphical session to hold a clipboard (neither DISPLAY nor WAYLAND_DISPLAY is set)"};
    }
    return {false, "no clipboard tool found; install wl-clipboard (Wayland) or xclip or xsel (X11)"};
}

ClipboardResult clear_clipboard_later(std::string_view text, std::chrono::seconds delay) {
    end_clearer();
    if (copied_with == nullptr) {
        return {false, "no clipboard tool copied it"};
    }
    int to_clearer[2];
    // Stays open, and empty, when the clearer starts: a start that failed
    // writes its reason into it.
    int start_report[2];
    if (pipe(to_clearer) != 0) {
        return {false, "the clearing process could not start (" + system_reason(errno) + ")"};
    }
    if (pipe(start_report) != 0) {
        const int error = errno;
        close(to_clearer[0]);
        close(to_clearer[1]);
        return {false, "the clearing process could not start (" + system_reason(error) + ")"};
    }
    fcntl(to_clearer[1], F_SETFD, FD_CLOEXEC);
    fcntl(start_report[0], F_SETFD, FD_CLOEXEC);
    fcntl(start_report[1], F_SETFD, FD_CLOEXEC);
    std::vector<std::string> arguments = {"vardeko", std::string(CLEARER_ARGUMENT), copied_with->copy[0],
                                          std::to_string(delay.count())};
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        const int error = errno;
        for (const int fd : {to_clearer[0], to_clearer[1], start_report[0], start_report[1]}) {
            close(fd);
        }
        return {false, "the clearing process could not start (" + system_reason(error) + ")"};
    }
    if (child == 0) {
        setsid();
        default_signals();
        dup2(to_clearer[0], STDIN_FILENO);
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, STDOUT_FILENO);
        dup2(null_fd, STDERR_FILENO);
        exec_own_program(argv.data());
        const int error = errno;
        const ssize_t reported = write(start_report[1], &error, sizeof error);
        (void)reported;
        _exit(127);
    }
    clearer = child;
    close(to_clearer[0]);
    close(start_report[1]);
    int error = 0;
    ssize_t reported = 0;
    do {
        reported = read(start_report[0], &error, sizeof error);
    } while (reported < 0 && errno == EINTR);
    close(start_report[0]);
    if (reported > 0) {
        close(to_clearer[1]);
        end_clearer();
        return {false, "the clearing process could not start (" + system_reason(error) + ")"};
    }
    const bool sent = write_all(to_clearer[1], fingerprint_of(text));
    close(to_clearer[1]);
    if (!sent) {
        end_clearer();
        return {false, "the clearing process did not take what to compare"};
    }
    return {true, ""};
}

int run_clipboard_clearer(const std::vector<std::string>& arguments) {
    default_signals();
    const ClipboardTool* tool = arguments.size() == 3 ? tool_named(arguments[1]) : nullptr;
    int seconds = 0;
    if (tool == nullptr || !parse_number(arguments[2], seconds)) {
        return 2;
    }
    std::string fingerprint;
    char byte = 0;
    while (read(STDIN_FILENO, &byte, 1) == 1 && byte != '\n') {
        fingerprint += byte;
    }
    fingerprint += '\n';
    std::size_t length = 0;
    if (!parse_number(std::string_view(fingerprint).substr(0, fingerprint.find(' ')), length)) {
        return 2;
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    Secret now;
    // One byte more than the password tells that something else is there.
    if (run_named_tool(tool->paste, "", CLIPBOARD_PATIENCE, &now, length) != ToolRun::Done) {
        return 0;
    }
    // Whatever was copied since stays.
    if (fingerprint_of(now) == fingerprint) {
        run_named_tool(tool->clear, "", CLIPBOARD_PATIENCE);
    }
    return 0;
}

void prepare_process() {
    // A launcher that ignores SIGCHLD would make every child vanish
    // unwaited, and a clipboard tool that worked look as if it failed.
    struct sigaction reaping {};
    reaping.sa_handler = reap_clearer;
    sigemptyset(&reaping.sa_mask);
    reaping.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigaction(SIGCHLD, &reaping, nullptr);
#ifdef __linux__
    own_program_fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
#endif
}

void protect_process() {
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
#ifdef __linux__
    // Also keeps other processes of the same user from attaching to read
    // the vault out of memory.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

}  // namespace vardeko
