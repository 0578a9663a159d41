#include "pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>


namespace {

const int SILENCE_LIMIT_MS = 10000;
// How long wait_for_exit lets a program run before it gives up on it.
const std::chrono::seconds EXIT_LIMIT(120);
// Written by the test on the program's side of the terminal once the
// program has ended; no program writes it.
const std::string END_MARK = "<<pty_session: the program has ended>>";

// Reads what the program has written; false once it has closed the terminal.
bool read_some(PtySession& session, int wait_ms) {
    pollfd poll_fd{session.terminal, POLLIN, 0};
    if (poll(&poll_fd, 1, wait_ms) <= 0) {
        // Silence ends the reading for a caller that waits; with a wait of 0 it only means that
        // nothing has come yet.
        return wait_ms == 0;
    }
    char buffer[4096];
    const ssize_t count = read(session.terminal, buffer, sizeof buffer);
    // Linux reports a closed program side as an error (EIO), not as 0 bytes, so both mean the end.
    if (count <= 0) {
        return false;
    }
    const std::string_view SWITCH = "\x1b[?2004";
    // A switch may have been cut at the end of the read before.
    std::size_t at = session.screen.size() > SWITCH.size() ? session.screen.size() - SWITCH.size() : 0;
    session.screen.append(buffer, static_cast<std::size_t>(count));
    // The letter after the 7 bytes must have arrived too. If a read ends right after "2004", the
    // switch stays on the screen until the next one brings the "h", then all 8 bytes go.
    while ((at = session.screen.find(SWITCH, at)) != std::string::npos && at + SWITCH.size() < session.screen.size()) {
        session.paste_switches += session.screen[at + SWITCH.size()];
        session.screen.erase(at, SWITCH.size() + 1);
    }
    return true;
}

std::vector<char*> pointers_to(const std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (const std::string& text : strings) {
        // The pointers borrow the strings' memory, so the strings must outlive them.
        pointers.push_back(const_cast<char*>(text.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

// A directory of this test process's own for the sessions of the programs
// it starts, made once, before any fork, and removed at its exit: without
// it their `lock` and `unlock` would reach the sessions of whoever runs the
// tests, and tests running side by side would end each other's.
const std::string& own_sessions_directory() {
    static const std::string directory = [] {
        std::string made = (std::filesystem::temp_directory_path() / "vardeko-test-sessions-XXXXXX").string();
        if (mkdtemp(made.data()) == nullptr) {
            return std::string();
        }
        static const std::string removed = made;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removed, ignored);
        });
        return made;
    }();
    return directory;
}

// `environment` with the sessions' directory of this test process where
// the test names none of its own (see USERS_OWN_SESSIONS).
std::vector<std::string> with_own_sessions(std::vector<std::string> environment) {
    const bool named = std::any_of(environment.begin(), environment.end(), [](const std::string& variable) {
        return variable.starts_with("VARDEKO_RUNTIME_DIR=") || variable == USERS_OWN_SESSIONS;
    });
    if (!named && !own_sessions_directory().empty()) {
        environment.push_back("VARDEKO_RUNTIME_DIR=" + own_sessions_directory());
    }
    return environment;
}

// In a child: never returns.
[[noreturn]] void run(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
    execve(arguments[0].c_str(), pointers_to(arguments).data(), pointers_to(environment).data());
    // Reached only if execve fails; _exit skips the exit handlers and buffers inherited from the
    // test.
    _exit(127);
}

// Reads what the program wrote before it ended, and notes where that
// stops. Its last bytes can still be on their way through the terminal,
// and a process it left behind (a clearer) may still write there, so
// neither silence nor the terminal's end tells it: a mark written now, on
// the program's side, comes after all of it.
void read_to_the_end(PtySession& session) {
    const std::size_t from = session.screen.size();
    char name[128];
    const int program_side = ptsname_r(session.terminal, name, sizeof name) == 0
                                 ? open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK)
                                 : -1;
    const bool marked = program_side >= 0 && write(program_side, END_MARK.data(), END_MARK.size()) ==
                                                 static_cast<ssize_t>(END_MARK.size());
    if (program_side >= 0) {
        close(program_side);
    }
    if (!marked) {
        // Then what has come so far is taken as all of it.
        pollfd poll_fd{session.terminal, POLLIN, 0};
        while (poll(&poll_fd, 1, 0) > 0 && read_some(session, 0)) {
        }
        session.ended = session.screen.size();
        return;
    }
    for (;;) {
        const std::size_t at = session.screen.find(END_MARK, from);
        if (at != std::string::npos) {
            session.screen.erase(at, END_MARK.size());
            session.ended = at;
            return;
        }
        if (!read_some(session, SILENCE_LIMIT_MS)) {
            session.ended = session.screen.size();
            return;
        }
    }
}

int status_of(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    // A program killed by SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

bool start_session(PtySession& session, const std::string& program, const std::string& directory,
                   const std::vector<std::string>& environment, const std::vector<std::string>& arguments,
                   unsigned short columns) {
    winsize size{24, columns, 0, 0};
    int program_side = -1;
    if (openpty(&session.terminal, &program_side, nullptr, nullptr, &size) != 0) {
        return false;
    }
    tcgetattr(program_side, &session.initial_modes);
    const std::vector<std::string> program_environment = with_own_sessions(environment);
    session.pid = fork();
    if (session.pid < 0) {
        return false;
    }
    if (session.pid == 0) {
        close(session.terminal);
        if (login_tty(program_side) != 0) {
            _exit(127);
        }
        if (chdir(directory.c_str()) != 0) {
            _exit(127);
        }
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        run(argv, program_environment);
    }
    close(program_side);
    return true;
}

void send_keys(PtySession& session, const std::string& keys) {
    std::size_t sent = 0;
    while (sent < keys.size()) {
        const ssize_t count = write(session.terminal, keys.data() + sent, keys.size() - sent);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return;
        }
        sent += static_cast<std::size_t>(count);
    }
}

void paste(PtySession& session, const std::string& text) {
    const int flags = fcntl(session.terminal, F_GETFL);
    // A write now takes what fits instead of blocking while the program waits for its own output
    // to be read.
    fcntl(session.terminal, F_SETFL, flags | O_NONBLOCK);
    std::size_t sent = 0;
    while (sent < text.size()) {
        pollfd poll_fd{session.terminal, POLLIN | POLLOUT, 0};
        if (poll(&poll_fd, 1, SILENCE_LIMIT_MS) <= 0 ||
            ((poll_fd.revents & POLLIN) != 0 && !read_some(session, 0))) {
            break;
        }
        if ((poll_fd.revents & POLLOUT) != 0) {
            const ssize_t count = write(session.terminal, text.data() + sent, std::min<std::size_t>(text.size() - sent, 512));
            if (count > 0) {
                sent += static_cast<std::size_t>(count);
            } else if (errno != EINTR && errno != EAGAIN) {
                break;
            }
        }
    }
    // send_keys stops at EAGAIN, so it needs the blocking mode back.
    fcntl(session.terminal, F_SETFL, flags);
}

std::optional<std::string> expect(PtySession& session, const std::string& text) {
    for (;;) {
        const std::size_t found = session.screen.find(text, session.matched);
        if (found != std::string::npos) {
            // With "ab> cd> " on the screen, expecting "> " twice returns "ab> ", then "cd> ".
            const std::size_t end = found + text.size();
            std::string shown = session.screen.substr(session.matched, end - session.matched);
            session.matched = end;
            return shown;
        }
        if (!read_some(session, SILENCE_LIMIT_MS)) {
            return std::nullopt;
        }
    }
}

int wait_for_exit(PtySession& session) {
    const pid_t pid = session.pid;
    // Ready to read once the program has ended; where the kernel has none,
    // the loop below looks every few milliseconds instead.
#ifdef SYS_pidfd_open
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    const int ended = -1;
#endif
    const auto deadline = std::chrono::steady_clock::now() + EXIT_LIMIT;
    // The screen is read meanwhile, so that the program never blocks on a
    // full terminal, until no process holds the terminal any more.
    bool readable = true;
    int raw_status = 0;
    pid_t done = 0;
    for (;;) {
        done = waitpid(pid, &raw_status, WNOHANG);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done != 0) {
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            std::fprintf(stderr, "wait_for_exit: the program had not ended after %lld s; killed\n",
                         static_cast<long long>(EXIT_LIMIT.count()));
            kill(pid, SIGKILL);
            done = waitpid(pid, &raw_status, 0);
            break;
        }
        pollfd watched[2] = {{readable ? session.terminal : -1, POLLIN, 0}, {ended, POLLIN, 0}};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        const int wait_ms = ended >= 0 ? static_cast<int>(left) : 10;
        if (poll(watched, 2, wait_ms) > 0 && watched[0].revents != 0) {
            readable = read_some(session, 0);
        }
    }
    if (ended >= 0) {
        close(ended);
    }
    session.pid = -1;
    read_to_the_end(session);
    if (done != pid) {
        return -1;
    }
    return WIFEXITED(raw_status) ? WEXITSTATUS(raw_status) : 128 + WTERMSIG(raw_status);
}

Stopped::Stopped(pid_t pid) : pid_(pid) {
    kill(pid_, SIGSTOP);
}

void Stopped::release() {
    if (pid_ > 0) {
        kill(pid_, SIGCONT);
        pid_ = -1;
    }
}

void end_session(PtySession& session) {
    if (session.pid > 0) {
        kill(session.pid, SIGKILL);
        waitpid(session.pid, nullptr, 0);
        session.pid = -1;
    }
    if (session.terminal >= 0) {
        close(session.terminal);
        session.terminal = -1;
    }
}

Finished run_without_terminal(const std::vector<std::string>& arguments,
                              const std::vector<std::string>& environment) {
    int output[2];
    if (pipe(output) != 0) {
        return {-1, ""};
    }
    const std::vector<std::string> program_environment = with_own_sessions(environment);
    const pid_t child = fork();
    if (child == 0) {
        setsid();
        const int null_fd = open("/dev/null", O_RDONLY);
        dup2(null_fd, STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        dup2(output[1], STDERR_FILENO);
        close(output[0]);
        close(output[1]);
        run(arguments, program_environment);
    }
    close(output[1]);
    Finished finished{-1, ""};
    char buffer[512];
    for (ssize_t count; (count = read(output[0], buffer, sizeof buffer)) > 0;) {
        finished.output.append(buffer, static_cast<std::size_t>(count));
    }
    close(output[0]);
    if (child > 0) {
        finished.status = status_of(child);
    }
    return finished;
}
