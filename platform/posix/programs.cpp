#include "platform/posix/programs.h"

#include <dirent.h>
#include <fcntl.h>
#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "platform/native_system.h"
#include "platform/posix/common.h"

extern char** environ;

namespace vardeko::posix {

namespace {

// Writes `input` to a tool's standard input until `deadline`; false when
// the tool stopped taking it.
bool feed(int fd, std::string_view input, Clock::time_point deadline, bool& timed_out) {
    // A tool that dies before reading everything must not take vardeko with it.
    const SigpipeIgnored sigpipe_ignored;
    for (std::string_view left = input; !left.empty();) {
        pollfd poll_fd{fd, POLLOUT, 0};
        const int ready = poll(&poll_fd, 1, milliseconds_until(deadline));
        if (ready == 0) {
            timed_out = true;
            return true;
        }
        const ssize_t count = ready < 0 ? -1 : write(fd, left.data(), left.size());
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        left.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

// The program file, opened at start: after an upgrade or a rebuild the
// name may point to another file, or none.
int own_program_fd = -1;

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
    close_others_on_exec();
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
}

}  // namespace

std::string program_file_path() {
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

ToolRun run_tool(const std::string& program, const std::vector<std::string>& arguments, std::string_view input,
                 std::chrono::milliseconds patience, Secret* output, std::size_t output_limit) {
    Pipe to_tool;
    Pipe from_tool;
    if (!to_tool.open() || (output != nullptr && !from_tool.open())) {
        return ToolRun::Failed;
    }
    // The tool must hold only its own ends, or it never sees the end of
    // its input.
    fcntl(to_tool.write_end.get(), F_SETFD, FD_CLOEXEC);
    if (output != nullptr) {
        fcntl(from_tool.read_end.get(), F_SETFD, FD_CLOEXEC);
    }
    const pid_t child = fork();
    if (child < 0) {
        return ToolRun::Failed;
    }
    if (child == 0) {
        run_in_own_session(program, arguments, to_tool.read_end.get(),
                           output != nullptr ? from_tool.write_end.get() : -1);
    }
    to_tool.read_end.close_now();
    if (output != nullptr) {
        from_tool.write_end.close_now();
    }
    const Clock::time_point deadline = Clock::now() + patience;
    fcntl(to_tool.write_end.get(), F_SETFL, O_NONBLOCK);
    bool worked = true;
    bool timed_out = false;
    const bool fed = feed(to_tool.write_end.get(), input, deadline, timed_out);
    worked = worked && fed;
    to_tool.write_end.close_now();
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
            pollfd poll_fd{from_tool.read_end.get(), POLLIN, 0};
            const int ready = poll(&poll_fd, 1, milliseconds_until(deadline));
            if (ready == 0) {
                timed_out = true;
                break;
            }
            const std::size_t wanted = std::min(sizeof buffer, output_limit + 1 - output->size());
            const ssize_t count = ready < 0 ? -1 : read(from_tool.read_end.get(), buffer, wanted);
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
        from_tool.read_end.close_now();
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

void close_others_on_exec() {
    const unsigned FIRST_OTHER = STDERR_FILENO + 1;
#if defined(__linux__) && defined(CLOSE_RANGE_CLOEXEC)
    if (close_range(FIRST_OTHER, ~0U, CLOSE_RANGE_CLOEXEC) == 0) {
        return;
    }
#endif
#ifdef __linux__
    // A kernel older than close_range (5.11) lists what is open.
    if (DIR* open_ones = opendir("/proc/self/fd")) {
        const int listing = dirfd(open_ones);
        while (const dirent* entry = readdir(open_ones)) {
            int descriptor = -1;
            if (parse_number(entry->d_name, descriptor) && descriptor >= static_cast<int>(FIRST_OTHER) &&
                descriptor != listing) {
                fcntl(descriptor, F_SETFD, FD_CLOEXEC);
            }
        }
        closedir(open_ones);
        return;
    }
#endif
    const long limit = sysconf(_SC_OPEN_MAX);
    for (long descriptor = FIRST_OTHER; descriptor < limit; ++descriptor) {
        fcntl(static_cast<int>(descriptor), F_SETFD, FD_CLOEXEC);
    }
}

void hold_own_program() {
#ifdef __linux__
    own_program_fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
#endif
}

int own_program_descriptor() {
    return own_program_fd;
}

void exec_own_program(char* const* argv) {
#ifdef __linux__
    if (own_program_fd >= 0) {
        fexecve(own_program_fd, argv, environ);
        return;
    }
#endif
    const std::string path = program_file_path();
    execv(path.c_str(), argv);
}

}  // namespace vardeko::posix

namespace vardeko {

namespace {

// Long enough for git to write its configuration on a slow disk.
const auto PROGRAM_PATIENCE = std::chrono::seconds(30);

}  // namespace

Result NativeSystem::run_program(const std::string& name, const std::vector<std::string>& arguments,
                                 std::string& output) {
    const std::string program = posix::find_on_path(name);
    if (program.empty()) {
        return Result::failure(Result::Code::Missing, name, name + " is not installed (it is not on the PATH)");
    }
    std::vector<std::string> argv{name};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Secret collected;
    const posix::ToolRun run = posix::run_tool(program, argv, "", PROGRAM_PATIENCE, &collected);
    output.assign(collected.data(), collected.size());
    switch (run) {
    case posix::ToolRun::Done:
        return Result::success();
    case posix::ToolRun::TimedOut:
        return Result::failure(Result::Code::Failed, name, name + " did not finish in time");
    case posix::ToolRun::Failed:
        break;
    }
    return Result::failure(Result::Code::Failed, name, name + " failed");
}

std::string NativeSystem::own_program_path() {
    return posix::program_file_path();
}

}  // namespace vardeko
