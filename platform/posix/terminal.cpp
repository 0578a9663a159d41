// The terminal: unechoed single keys, and the signals that must give it
// back.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "platform/native_system.h"
#include "platform/posix/terminal_modes.h"
#include "platform/terminal.h"

namespace vardeko {

namespace {

// What read_byte gives when a signal came before any byte.
const int INTERRUPTED = -2;

// The next byte of `descriptor`, or -1 at its end or when it cannot be read.
int read_byte(int descriptor) {
    unsigned char byte = 0;
    const ssize_t count = read(descriptor, &byte, 1);
    if (count == 1) {
        return byte;
    }
    return count < 0 && errno == EINTR ? INTERRUPTED : -1;
}

// While the keys are read here, the terminal marks a paste's start and end
// (bracketed paste): a pasted line end then ends no line. The shell has it
// back as it had it, off, as shells switch it on only while they read.
const std::string_view BRACKETED_PASTE_ON = "\x1b[?2004h";
const std::string_view BRACKETED_PASTE_OFF = "\x1b[?2004l";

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

// The terminal while keys are read from it, and all it takes to give it
// back: the modes it had, the signal actions the handlers replaced. A
// process has one terminal, so there is one of these, which the signal
// handlers reach: they only give the terminal back and re-raise, or take
// it again on a continue.
class RawTerminal {
public:
    bool open_keyboard();
    void close_keyboard();
    int read_keyboard();
    bool keyboard_has_key();
    bool wait_for_key(std::chrono::milliseconds patience);
    void suspend_process();
    ScreenShape screen_shape();

    // From a signal handler too (tcgetattr and tcsetattr are safe there).
    void give_back() {
        write_sequence(BRACKETED_PASTE_OFF);
        tcsetattr(keyboard_fd, TCSANOW, &saved_modes);
    }
    // After a stop the shell has set modes of its own (the user may have
    // changed them meanwhile): those are the ones to give back next, read
    // just before the keys are taken again.
    void take_again() {
        termios now{};
        if (tcgetattr(keyboard_fd, &now) == 0 && !posix::same_modes(now, raw_modes)) {
            saved_modes = now;
            raw_modes = posix::raw_modes_of(saved_modes);
            erase = saved_modes.c_cc[VERASE];
        }
        tcsetattr(keyboard_fd, TCSANOW, &raw_modes);
        write_sequence(BRACKETED_PASTE_ON);
        resumed = 1;
    }

private:
    // Keys come from the controlling terminal rather than standard input,
    // so words typed ahead on the command line stay there for the next
    // prompt.
    int keyboard_fd = -1;
    // Opens not yet closed.
    int open_count = 0;
    termios saved_modes{};
    termios raw_modes{};
    // Set by the continue handler; the next key read reports it so that the
    // prompt is drawn again over whatever the shell printed meanwhile.
    volatile sig_atomic_t resumed = 0;
    // A byte read while looking for the rest of an escape sequence that
    // turned out to belong to the next key.
    int pushed_back = -1;
    // The terminal's erase character, which tells what BS stands for.
    volatile unsigned char erase = 127;
    // Between a paste's brackets.
    bool pasting = false;
    // By signal number.
    struct sigaction saved_actions[NSIG] = {};

    void install_handlers();
    void remove_handlers();
    // Safe in a signal handler.
    void write_sequence(std::string_view sequence) {
        while (!sequence.empty()) {
            const ssize_t written = write(keyboard_fd, sequence.data(), sequence.size());
            if (written <= 0 && errno != EINTR) {
                return;
            }
            sequence.remove_prefix(written > 0 ? static_cast<std::size_t>(written) : 0);
        }
    }
    int next_byte(int wait_ms);
    int read_escape_sequence();
};

RawTerminal terminal;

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
        terminal.give_back();
        set_default_and_raise(SIGTSTP);
        // Continued here.
        const struct sigaction action = handling_action();
        sigaction(SIGTSTP, &action, nullptr);
        terminal.take_again();
    } else if (signal_number == SIGCONT) {
        terminal.take_again();
    } else {
        terminal.give_back();
        set_default_and_raise(signal_number);
    }
    errno = saved_errno;
}

void RawTerminal::install_handlers() {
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

void RawTerminal::remove_handlers() {
    for (const int signal_number : HANDLED_SIGNALS) {
        sigaction(signal_number, &saved_actions[signal_number], nullptr);
    }
}

// A byte, or -1 when none comes within `wait_ms` (-1: wait for ever) or the
// terminal is gone. -2 when a continue interrupted the wait.
int RawTerminal::next_byte(int wait_ms) {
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
        // An interrupted read goes round again: a continue may have come
        // meanwhile.
        const int byte = read_byte(keyboard_fd);
        if (byte != INTERRUPTED) {
            return byte;
        }
    }
}

int RawTerminal::read_escape_sequence() {
    const posix::AfterEscape after =
        posix::read_after_escape([this](int wait_ms) { return next_byte(wait_ms); }, pasting);
    pushed_back = after.next_key_byte;
    if (after.key == KEY_PASTE_START || after.key == KEY_PASTE_END) {
        pasting = after.key == KEY_PASTE_START;
    }
    return after.key;
}

}  // namespace

bool RawTerminal::open_keyboard() {
    // A nested open must not take the raw modes for the ones to restore.
    if (open_count++ > 0) {
        return keyboard_fd >= 0;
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
    raw_modes = posix::raw_modes_of(saved_modes);
    erase = saved_modes.c_cc[VERASE];
    resumed = 0;
    pushed_back = -1;
    pasting = false;
    install_handlers();
    // TCSANOW: keys typed before the prompt belong to the password.
    if (tcsetattr(keyboard_fd, TCSANOW, &raw_modes) != 0) {
        remove_handlers();
        close(keyboard_fd);
        keyboard_fd = -1;
        return false;
    }
    write_sequence(BRACKETED_PASTE_ON);
    return true;
}

int RawTerminal::read_keyboard() {
    const int byte = next_byte(-1);
    if (byte == -2) {
        return KEY_RESUMED;
    }
    if (byte == -1) {
        return KEY_NONE;
    }
    if (byte == 27) {
        return read_escape_sequence();
    }
    return posix::key_of_byte(byte, erase);
}

bool RawTerminal::keyboard_has_key() {
    if (pushed_back >= 0) {
        return true;
    }
    pollfd poll_fd{keyboard_fd, POLLIN, 0};
    return poll(&poll_fd, 1, 0) > 0 && (poll_fd.revents & POLLIN) != 0;
}

bool RawTerminal::wait_for_key(std::chrono::milliseconds patience) {
    if (pushed_back >= 0 || resumed || keyboard_fd < 0) {
        return true;
    }
    pollfd poll_fd{keyboard_fd, POLLIN, 0};
    // A signal ends the wait early (a continue among them, which the next
    // read reports): the caller looks at its clock and waits again.
    return poll(&poll_fd, 1, static_cast<int>(patience.count())) > 0 || resumed;
}

void RawTerminal::close_keyboard() {
    if (open_count == 0 || --open_count > 0 || keyboard_fd < 0) {
        return;
    }
    give_back();
    remove_handlers();
    close(keyboard_fd);
    keyboard_fd = -1;
}

int NativeSystem::read_descriptor_byte(int descriptor) {
    for (;;) {
        const int byte = read_byte(descriptor);
        if (byte != INTERRUPTED) {
            return byte;
        }
    }
}

void RawTerminal::suspend_process() {
    // The stop handler gives the terminal back, stops, and takes it again.
    if (keyboard_fd >= 0) {
        raise(SIGTSTP);
    }
}

ScreenShape RawTerminal::screen_shape() {
    winsize size{};
    const int fd = keyboard_fd >= 0 ? keyboard_fd : STDOUT_FILENO;
    if (ioctl(fd, TIOCGWINSZ, &size) != 0) {
        return {0, true};
    }
    return {size.ws_col, true};
}

bool NativeSystem::open_keyboard() {
    return terminal.open_keyboard();
}

void NativeSystem::close_keyboard() {
    terminal.close_keyboard();
}

int NativeSystem::read_key() {
    return terminal.read_keyboard();
}

bool NativeSystem::key_waiting() {
    return terminal.keyboard_has_key();
}

bool NativeSystem::wait_for_key(std::chrono::milliseconds patience) {
    return terminal.wait_for_key(patience);
}

ScreenShape NativeSystem::screen_shape() {
    return terminal.screen_shape();
}

// A terminal's window belongs to the shell or program that opened it, and
// stays open after vardeko.
bool NativeSystem::console_is_own() {
    return false;
}

// Terminals here apply escape sequences: the caller writes them.
void NativeSystem::clear_screen() {}

void NativeSystem::suspend() {
    terminal.suspend_process();
}

}  // namespace vardeko
