// Linux, macOS and other POSIX systems.

#include <fcntl.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/platform.h"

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

// Each of these ends the process by default: the terminal is restored
// first, so the user's shell never stays without echo.
const int DEADLY_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2};
const int HANDLED_SIGNALS[] = {SIGTERM, SIGHUP,  SIGINT,  SIGQUIT, SIGABRT, SIGPIPE,
                               SIGALRM, SIGUSR1, SIGUSR2, SIGTSTP, SIGCONT};
const std::size_t HANDLED_COUNT = std::size(HANDLED_SIGNALS);
struct sigaction saved_actions[HANDLED_COUNT];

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
    for (std::size_t i = 0; i < HANDLED_COUNT; ++i) {
        sigaction(HANDLED_SIGNALS[i], &action, &saved_actions[i]);
    }
}

void remove_handlers() {
    for (std::size_t i = 0; i < HANDLED_COUNT; ++i) {
        sigaction(HANDLED_SIGNALS[i], &saved_actions[i], nullptr);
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

// The replacement gets the old file's owner, group and permissions. Only
// root can give a file away; a group the user is not in cannot be kept
// either, and then that group's access is not handed to another group.
void take_over_ownership(int fd, const struct stat& old) {
    mode_t mode = old.st_mode & 0777;
    if (fchown(fd, old.st_uid, old.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
        mode &= static_cast<mode_t>(~S_IRWXG);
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

// Hands the text to the tool on a pipe, never in its arguments or
// environment, and waits for it no longer than `patience`.
ClipboardResult run_clipboard_tool(const std::string& program, const std::vector<std::string>& arguments,
                                   std::string_view text, std::chrono::milliseconds patience) {
    const ClipboardResult failed{false, "the clipboard tool " + arguments[0] + " failed"};
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
        return failed;
    }
    fcntl(pipe_fds[1], F_SETFD, FD_CLOEXEC);
    const pid_t child = fork();
    if (child < 0) {
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        return failed;
    }
    if (child == 0) {
        // A session of its own, so the copy outlives vardeko and its terminal;
        // its chatter stays off the screen.
        setsid();
        dup2(pipe_fds[0], STDIN_FILENO);
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, STDOUT_FILENO);
        dup2(null_fd, STDERR_FILENO);
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(pipe_fds[0]);
    const Clock::time_point deadline = Clock::now() + patience;
    // A tool that dies before reading everything must not take vardeko with it.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &previous);
    fcntl(pipe_fds[1], F_SETFL, O_NONBLOCK);
    bool written = true;
    bool timed_out = false;
    for (std::string_view left = text; !left.empty();) {
        pollfd poll_fd{pipe_fds[1], POLLOUT, 0};
        const int ready = poll(&poll_fd, 1, milliseconds_until(deadline));
        if (ready == 0) {
            timed_out = true;
            break;
        }
        const ssize_t count = ready < 0 ? -1 : write(pipe_fds[1], left.data(), left.size());
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (count <= 0) {
            written = false;
            break;
        }
        left.remove_prefix(static_cast<std::size_t>(count));
    }
    close(pipe_fds[1]);
    sigaction(SIGPIPE, &previous, nullptr);
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) {
            break;
        }
        if (done < 0 && errno != EINTR) {
            return failed;
        }
        if (timed_out || Clock::now() >= deadline) {
            // The tool leads a process group of its own: end all of it.
            kill(-child, SIGKILL);
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return {false, "the clipboard tool " + arguments[0] + " did not answer within " + duration_text(patience)};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (written && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return {true, ""};
    }
    return failed;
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

ScreenShape screen_shape() {
    winsize size{};
    const int fd = keyboard_fd >= 0 ? keyboard_fd : STDOUT_FILENO;
    if (ioctl(fd, TIOCGWINSZ, &size) != 0) {
        return {0, true};
    }
    return {size.ws_col, true};
}

FileResult replace_file(const std::string& path, std::string_view contents) {
    struct stat old {};
    const bool replaces = stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    std::string temporary = path + std::string(TEMPORARY_MARK) + "XXXXXX";
    // mkstemp creates the file owner-read/write only: the vault is never
    // readable by others, not even for a moment.
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        return {false, system_reason(errno)};
    }
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    if (replaces) {
        take_over_ownership(fd, old);
    }
    int error = 0;
    if (!write_all(fd, contents) || sync_to_disk(fd) != 0) {
        error = errno;
    }
    if (close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        unlink(temporary.c_str());
        return {false, system_reason(error)};
    }
    sync_directory(directory_of(path));
    return {true, ""};
}

FileLock::FileLock(const std::string& path, std::chrono::milliseconds patience) : path_(path) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            problem_ = system_reason(errno);
            return;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // The holder before us removes the file before it lets go: a lock
            // on a file that is no longer at `path` locks nothing.
            struct stat locked {};
            struct stat current {};
            if (fstat(fd, &locked) == 0 && stat(path.c_str(), &current) == 0 && locked.st_dev == current.st_dev &&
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
            problem_ = system_reason(error);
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
    // Each tool as its argument list, the first choice first.
    std::vector<std::vector<std::string>> tools;
    tools.push_back({"pbcopy"});
    if (is_set("WAYLAND_DISPLAY")) {
        tools.push_back({"wl-copy"});
    }
    if (is_set("DISPLAY")) {
        tools.push_back({"xclip", "-selection", "clipboard"});
        tools.push_back({"xsel", "--clipboard", "--input"});
    }
    for (const std::vector<std::string>& tool : tools) {
        const std::string program = find_on_path(tool[0]);
        if (!program.empty()) {
            return run_clipboard_tool(program, tool, text, patience);
        }
    }
    if (tools.size() == 1) {
        return {false, "no graphical session to hold a clipboard (neither DISPLAY nor WAYLAND_DISPLAY is set)"};
    }
    return {false, "no clipboard tool found; install wl-clipboard (Wayland) or xclip or xsel (X11)"};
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
