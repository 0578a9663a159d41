#pragma once

#include <sys/types.h>
#include <termios.h>

#include <optional>
#include <string>
#include <vector>

// The built vardeko in a real pseudo-terminal: keys go in as a user types
// them, the screen's bytes come out exactly as a terminal would get them.
struct PtySession {
    pid_t pid = -1;
    int terminal = -1;
    // The terminal's modes before the program touched them.
    termios initial_modes{};
    // What the terminal shows: the bytes written, but the switches of
    // bracketed paste, which show nothing and go to `paste_switches`
    // instead, one 'h' (on) or 'l' (off) each.
    std::string screen;
    std::string paste_switches;
    std::size_t matched = 0;
    // How much of `screen` the program had written when it ended, as
    // wait_for_exit found it: what follows came from what it left behind
    // on the terminal.
    std::size_t ended = std::string::npos;
};

// The programs a test starts keep their sessions in a directory of the
// test process's own (VARDEKO_RUNTIME_DIR), unless the environment names
// one, or holds this: then they find the sessions where a user's programs
// do, as the tests of that place need.
inline const std::string USERS_OWN_SESSIONS = "VARDEKO_TEST_USERS_OWN_SESSIONS=1";

// Starts `program` with `arguments` in `directory`, with only the given
// environment (and the sessions' place above), on a terminal `columns` wide.
bool start_session(PtySession& session, const std::string& program, const std::string& directory,
                   const std::vector<std::string>& environment, const std::vector<std::string>& arguments = {},
                   unsigned short columns = 120);

void send_keys(PtySession& session, const std::string& keys);

// Sends a long text as a paste does, reading the screen meanwhile so that
// neither side blocks on a full terminal.
void paste(PtySession& session, const std::string& text);

// Waits until `text` shows up after the previous match and returns the
// bytes from that match up to and including `text`; nullopt when the
// program stops or stays silent for several seconds (a guard, not a
// measurement).
std::optional<std::string> expect(PtySession& session, const std::string& text);

// Waits for the program to end, reading the screen meanwhile, and then
// for everything it wrote; returns the exit status, or 128 + the signal
// that ended it. A program still running after a couple of minutes is
// killed, and the message says so (a guard, not a measurement).
int wait_for_exit(PtySession& session);

void end_session(PtySession& session);

// Keeps a process stopped for as long as it lives, or until released.
class Stopped {
public:
    explicit Stopped(pid_t pid);
    ~Stopped() { release(); }
    Stopped(const Stopped&) = delete;
    Stopped& operator=(const Stopped&) = delete;
    void release();

private:
    pid_t pid_;
};

struct Finished {
    int status;  // as wait_for_exit gives it
    std::string output;  // standard output and error
};

// Runs a program with no terminal at all: a session of its own, standard
// input from /dev/null.
Finished run_without_terminal(const std::vector<std::string>& arguments,
                              const std::vector<std::string>& environment);
