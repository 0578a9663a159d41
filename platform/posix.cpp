// Linux, macOS and other POSIX systems.

#include <fcntl.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

// --- Terminal -------------------------------------------------------------

// Keys come from the controlling terminal rather than standard input, so
// words typed ahead on the command line stay there for the next prompt.
int keyboard_fd = -1;
int keyboard_users = 0;
termios saved_modes;

// A kill from outside while the terminal is raw must not leave the user's
// shell without echo.
const int RESTORING_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT};
struct sigaction saved_actions[3];

void restore_terminal_and_die(int signal_number) {
    tcsetattr(keyboard_fd, TCSANOW, &saved_modes);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal_number, &fallback, nullptr);
    raise(signal_number);
}

void install_restoring_handlers() {
    struct sigaction action {};
    action.sa_handler = restore_terminal_and_die;
    sigemptyset(&action.sa_mask);
    for (int signal_number : RESTORING_SIGNALS) {
        sigaddset(&action.sa_mask, signal_number);
    }
    for (int i = 0; i < 3; ++i) {
        sigaction(RESTORING_SIGNALS[i], &action, &saved_actions[i]);
    }
}

void remove_restoring_handlers() {
    for (int i = 0; i < 3; ++i) {
        sigaction(RESTORING_SIGNALS[i], &saved_actions[i], nullptr);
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

// Hands the text to the tool on a pipe; never in its arguments or environment.
bool run_clipboard_tool(const std::string& program, const std::vector<std::string>& arguments,
                        std::string_view text) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
        return false;
    }
    fcntl(pipe_fds[1], F_SETFD, FD_CLOEXEC);
    const pid_t child = fork();
    if (child < 0) {
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        return false;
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
    // A tool that dies before reading everything must not take vardeko with it.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &previous);
    const bool written = write_all(pipe_fds[1], text);
    close(pipe_fds[1]);
    sigaction(SIGPIPE, &previous, nullptr);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return written && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool open_keyboard() {
    if (keyboard_users > 0) {
        ++keyboard_users;
        return true;
    }
    keyboard_fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (keyboard_fd < 0) {
        return false;
    }
    if (tcgetattr(keyboard_fd, &saved_modes) != 0) {
        close(keyboard_fd);
        keyboard_fd = -1;
        return false;
    }
    termios raw = saved_modes;
    // Output processing stays on so that line ends still return the carriage.
    raw.c_lflag &= static_cast<tcflag_t>(~(ECHO | ICANON | ISIG | IEXTEN));
    raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    install_restoring_handlers();
    // TCSANOW: keys typed before the prompt belong to the password.
    if (tcsetattr(keyboard_fd, TCSANOW, &raw) != 0) {
        remove_restoring_handlers();
        close(keyboard_fd);
        keyboard_fd = -1;
        return false;
    }
    keyboard_users = 1;
    return true;
}

int read_keyboard() {
    unsigned char key = 0;
    for (;;) {
        const ssize_t count = read(keyboard_fd, &key, 1);
        if (count == 1) {
            break;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        return -1;
    }
    if (key == '\n') {
        return 13;
    }
    if (key == 127) {
        return 8;
    }
    return key;
}

void close_keyboard() {
    if (keyboard_users == 0 || --keyboard_users > 0) {
        return;
    }
    tcsetattr(keyboard_fd, TCSANOW, &saved_modes);
    remove_restoring_handlers();
    close(keyboard_fd);
    keyboard_fd = -1;
}

bool replace_file(const std::string& path, std::string_view contents) {
    std::string temporary = path + std::string(TEMPORARY_MARK) + "XXXXXX";
    // mkstemp creates the file owner-read/write only: the vault is never
    // readable by others, not even for a moment.
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        return false;
    }
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    bool done = write_all(fd, contents) && fsync(fd) == 0;
    done = close(fd) == 0 && done;
    done = done && rename(temporary.c_str(), path.c_str()) == 0;
    if (!done) {
        unlink(temporary.c_str());
        return false;
    }
    sync_directory(directory_of(path));
    return true;
}

ClipboardResult copy_to_clipboard(std::string_view text) {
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
        if (program.empty()) {
            continue;
        }
        if (run_clipboard_tool(program, tool, text)) {
            return {true, ""};
        }
        return {false, "the clipboard tool " + tool[0] + " failed"};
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
