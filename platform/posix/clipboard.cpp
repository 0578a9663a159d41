// The clipboard through the desktop's own tools, and the process that
// clears it later.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>

#include "platform/clipboard.h"
#include "platform/native_system.h"
#include "platform/posix/common.h"
#include "platform/posix/fingerprint.h"
#include "platform/posix/programs.h"
#include "platform/posix/tmux.h"
#include "platform/terminal_clipboard.h"

namespace vardeko {

using namespace posix;

namespace {

// Clipboard failures concern no file.
Result failed(std::string problem) {
    return Result::failure(Result::Code::Failed, "", std::move(problem));
}

bool is_set(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

std::string duration_text(std::chrono::milliseconds duration) {
    if (duration.count() % 1000 == 0) {
        return std::to_string(duration.count() / 1000) + " seconds";
    }
    return std::to_string(duration.count()) + " ms";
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

// The tool of the last successful copy, for the clearing; none when it
// went to the terminal's clipboard, and then the way it went there.
const ClipboardTool* copied_with = nullptr;
std::optional<TerminalRoute> copied_route;

// The clearer's words for the ways to the terminal's clipboard, in place of
// a tool's name.
struct TerminalClearing {
    TerminalRoute route;
    std::string_view word;
};
const TerminalClearing TERMINAL_CLEARINGS[] = {
    {TerminalRoute::Direct, "terminal"},
    {TerminalRoute::TmuxPassthrough, "tmux-passthrough"},
    {TerminalRoute::TmuxBuffer, "tmux-buffer"},
};

std::string clearing_word(TerminalRoute route) {
    for (const TerminalClearing& clearing : TERMINAL_CLEARINGS) {
        if (clearing.route == route) {
            return std::string(clearing.word);
        }
    }
    return "";
}

std::optional<TerminalRoute> clearing_route(std::string_view word) {
    for (const TerminalClearing& clearing : TERMINAL_CLEARINGS) {
        if (clearing.word == word) {
            return clearing.route;
        }
    }
    return std::nullopt;
}

// Whether the installed wl-copy offers the password hint that clipboard
// managers honour by keeping no history (wl-clipboard 2.3.0 on). Asked
// once a run.
bool wl_copy_takes_sensitive(const std::string& program) {
    static int known = -1;
    if (known < 0) {
        const std::size_t HELP_LIMIT = 64 * 1024;
        Secret help;
        run_tool(program, {"wl-copy", "--help"}, "", CLIPBOARD_PATIENCE, &help, HELP_LIMIT);
        known = help.find("--sensitive") != Secret::npos ? 1 : 0;
    }
    return known == 1;
}

// The first tool, in order of choice, whose clipboard is there and which
// is installed; nullptr, with the reason in `why`, when there is none.
const ClipboardTool* desktop_tool(std::string& why) {
    bool any_session = false;
    for (const ClipboardTool& tool : CLIPBOARD_TOOLS) {
        if (tool.session != nullptr && !is_set(tool.session)) {
            continue;
        }
        any_session = any_session || tool.session != nullptr;
        if (!find_on_path(tool.copy[0]).empty()) {
            return &tool;
        }
    }
    why = any_session ? "no clipboard tool found; install wl-clipboard (Wayland) or xclip or xsel (X11)"
                      : "no graphical session to hold a clipboard (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    return nullptr;
}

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
                       std::size_t output_limit = NO_OUTPUT_LIMIT) {
    const std::string program = find_on_path(arguments[0]);
    return program.empty() ? ToolRun::Failed : run_tool(program, arguments, input, patience, output, output_limit);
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

// The terminal's clipboard, through standard output. The terminal gives no
// answer: success means only that the sequence was written.
Result copy_to_terminal_clipboard(std::string_view text) {
    const TerminalRoute route = terminal_route();
    if (route == TerminalRoute::Blocked) {
        return failed(std::string(TMUX_BLOCKS));
    }
    const Secret sequence = terminal_clipboard_sequence(text, route == TerminalRoute::TmuxPassthrough);
    if (!write_all(STDOUT_FILENO, sequence)) {
        return failed("the terminal did not take it (" + system_reason(errno) + ")");
    }
    copied_with = nullptr;
    copied_route = route;
    return Result::success();
}

}  // namespace

namespace posix {

void watch_children() {
    struct sigaction reaping {};
    reaping.sa_handler = reap_clearer;
    sigemptyset(&reaping.sa_mask);
    reaping.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigaction(SIGCHLD, &reaping, nullptr);
}

}  // namespace posix

ClipboardFound NativeSystem::find_clipboard(ClipboardChoice choice) {
    if (choice == ClipboardChoice::Terminal) {
        if (!output_is_terminal()) {
            return {failed("standard output is not a terminal, so the terminal's clipboard (OSC 52) cannot be reached"),
                    ClipboardKind::Terminal};
        }
        if (terminal_route() == TerminalRoute::Blocked) {
            return {failed(std::string(TMUX_BLOCKS)), ClipboardKind::Terminal};
        }
        return {Result::success(), ClipboardKind::Terminal};
    }
    std::string why;
    if (desktop_tool(why) != nullptr) {
        return {Result::success(), ClipboardKind::System};
    }
    if (choice == ClipboardChoice::Automatic) {
        if (!output_is_terminal()) {
            why += ", and standard output is not a terminal to take it with OSC 52";
        } else if (terminal_route() == TerminalRoute::Blocked) {
            why += ", and " + std::string(TMUX_BLOCKS);
        } else {
            return {Result::success(), ClipboardKind::Terminal};
        }
    }
    return {failed(why), ClipboardKind::System};
}

Result NativeSystem::copy_to_clipboard(std::string_view text, ClipboardKind kind) {
    if (kind == ClipboardKind::Terminal) {
        return copy_to_terminal_clipboard(text);
    }
    std::string why;
    const ClipboardTool* tool = desktop_tool(why);
    if (tool == nullptr) {
        return failed(why);
    }
    const std::string program = find_on_path(tool->copy[0]);
    std::vector<std::string> arguments = tool->copy;
    if (arguments[0] == "wl-copy" && wl_copy_takes_sensitive(program)) {
        arguments.push_back("--sensitive");
    }
    const ToolRun run = run_tool(program, arguments, text, clipboard_patience_);
    if (run == ToolRun::Done) {
        copied_with = tool;
        copied_route.reset();
        return Result::success();
    }
    return failed("the clipboard tool " + tool->copy[0] +
                  (run == ToolRun::TimedOut ? " did not answer within " + duration_text(clipboard_patience_)
                                            : " failed"));
}

Result NativeSystem::clear_clipboard_later(std::string_view text, std::chrono::seconds delay) {
    end_clearer();
    if (copied_with == nullptr && !copied_route) {
        return failed("no clipboard tool copied it");
    }
    const auto not_started = [](int error) {
        return failed("the clearing process could not start (" + system_reason(error) + ")");
    };
    Pipe to_clearer;
    // Stays open, and empty, when the clearer starts: a start that failed
    // writes its reason into it.
    Pipe start_report;
    if (!to_clearer.open() || !start_report.open()) {
        return not_started(errno);
    }
    fcntl(to_clearer.write_end.get(), F_SETFD, FD_CLOEXEC);
    fcntl(start_report.read_end.get(), F_SETFD, FD_CLOEXEC);
    fcntl(start_report.write_end.get(), F_SETFD, FD_CLOEXEC);
    std::vector<std::string> arguments = {"vardeko", std::string(CLEARER_ARGUMENT),
                                          copied_route ? clearing_word(*copied_route) : copied_with->copy[0],
                                          std::to_string(delay.count())};
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        return not_started(errno);
    }
    if (child == 0) {
        setsid();
        default_signals();
        dup2(to_clearer.read_end.get(), STDIN_FILENO);
        const int null_fd = open("/dev/null", O_WRONLY);
        // The terminal's clipboard is emptied through the terminal: the
        // clearer keeps it, also after vardeko has ended.
        if (!copied_route) {
            dup2(null_fd, STDOUT_FILENO);
        }
        dup2(null_fd, STDERR_FILENO);
        close_others_on_exec();
        exec_own_program(argv.data());
        const int error = errno;
        const ssize_t reported = write(start_report.write_end.get(), &error, sizeof error);
        (void)reported;
        _exit(127);
    }
    clearer = child;
    to_clearer.read_end.close_now();
    start_report.write_end.close_now();
    int error = 0;
    ssize_t reported = 0;
    do {
        reported = read(start_report.read_end.get(), &error, sizeof error);
    } while (reported < 0 && errno == EINTR);
    if (reported > 0) {
        end_clearer();
        return not_started(error);
    }
    // The terminal does not say what its clipboard holds; tmux shows its
    // buffers.
    if (copied_route && *copied_route != TerminalRoute::TmuxBuffer) {
        return Result::success();
    }
    const std::string fingerprint = fingerprint_line(text);
    if (fingerprint.empty() || !write_all(to_clearer.write_end.get(), fingerprint)) {
        end_clearer();
        return failed("the clearing process did not take what to compare");
    }
    return Result::success();
}

int run_clipboard_clearer(const std::vector<std::string>& arguments) {
    default_signals();
    const std::optional<TerminalRoute> route = arguments.size() == 3 ? clearing_route(arguments[1]) : std::nullopt;
    const ClipboardTool* tool = arguments.size() == 3 ? tool_named(arguments[1]) : nullptr;
    int seconds = 0;
    if ((!route && tool == nullptr) || !parse_number(arguments[2], seconds)) {
        return 2;
    }
    Fingerprint fingerprint;
    if ((tool != nullptr || route == TerminalRoute::TmuxBuffer) && !read_fingerprint(STDIN_FILENO, fingerprint)) {
        return 2;
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    if (route) {
        // One write, so that it does not land inside another program's
        // sequence; a terminal that is gone loses nothing.
        write_all(STDOUT_FILENO,
                  terminal_clipboard_sequence(TERMINAL_CLIPBOARD_BLANK, route == TerminalRoute::TmuxPassthrough));
        // The blank is tmux's newest buffer now, but the password's is
        // still listed, for anyone to paste.
        if (route == TerminalRoute::TmuxBuffer) {
            delete_tmux_buffers(fingerprint.length, [&fingerprint](std::string_view contents) {
                return has_fingerprint(contents, fingerprint);
            });
        }
        return 0;
    }
    Secret now;
    // One byte more than the password tells that something else is there.
    if (run_named_tool(tool->paste, "", CLIPBOARD_PATIENCE, &now, fingerprint.length) != ToolRun::Done) {
        return 0;
    }
    // Whatever was copied since stays.
    if (has_fingerprint(now, fingerprint)) {
        run_named_tool(tool->clear, "", CLIPBOARD_PATIENCE);
    }
    return 0;
}
}  // namespace vardeko
