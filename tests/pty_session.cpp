#include "pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <utmp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace {

const int SILENCE_LIMIT_MS = 10000;

// Reads what the program has written; false once it has closed the terminal.
bool read_some(PtySession& session, int wait_ms) {
    pollfd poll_fd{session.terminal, POLLIN, 0};
    if (poll(&poll_fd, 1, wait_ms) <= 0) {
        return wait_ms == 0;
    }
    char buffer[4096];
    const ssize_t count = read(session.terminal, buffer, sizeof buffer);
    if (count <= 0) {
        return false;
    }
    session.screen.append(buffer, static_cast<std::size_t>(count));
    return true;
}

}  // namespace

bool start_session(PtySession& session, const std::string& program, const std::string& directory,
                   const std::vector<std::string>& environment) {
    winsize size{24, 120, 0, 0};
    int program_side = -1;
    if (openpty(&session.terminal, &program_side, nullptr, nullptr, &size) != 0) {
        return false;
    }
    tcgetattr(program_side, &session.initial_modes);
    session.pid = fork();
    if (session.pid < 0) {
        return false;
    }
    if (session.pid == 0) {
        close(session.terminal);
        if (login_tty(program_side) != 0) {
            _exit(127);
        }
        std::vector<char*> env;
        for (const std::string& variable : environment) {
            env.push_back(const_cast<char*>(variable.c_str()));
        }
        env.push_back(nullptr);
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        if (chdir(directory.c_str()) == 0) {
            execve(program.c_str(), argv, env.data());
        }
        _exit(127);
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

std::optional<std::string> expect(PtySession& session, const std::string& text) {
    for (;;) {
        const std::size_t found = session.screen.find(text, session.matched);
        if (found != std::string::npos) {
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
    // Drain the screen so the program never blocks on a full terminal.
    while (read_some(session, 100)) {
    }
    int status = 0;
    while (waitpid(session.pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    session.pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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
