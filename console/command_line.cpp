#include "console/command_line.h"

#include <charconv>

#include "console/commands/commands.h"
#include "console/console.h"

namespace vardeko {

namespace {

const int MAX_CLIPBOARD_LIFETIME = 3600;

const char* const HELP_START = R"(vardeko - a console password keeper

Usage: vardeko [--clear-after SECONDS] [--clipboard terminal|system]
       vardeko --help | --version

vardeko keeps passwords, each filed under a login key, in one encrypted file,
vardeko_db, in the directory it is started from. It asks for the master
password that unlocks the file (or, when there is no file yet, has you choose
one) and then reads commands:

)";

const char* const HELP_END = R"(
Passwords are typed without echo, one '*' per character; Ctrl+C at a password
prompt cancels it, and Ctrl+C or Ctrl+D inside a command ends the command.

Options:
  --clear-after SECONDS  clear a password that get or gen copied from the
                         clipboard after SECONDS (1 to 3600; 45 without it),
                         unless something else was copied since (the
                         terminal's clipboard is cleared whatever it holds)
  --clipboard terminal   send passwords to the terminal's clipboard with the
                         OSC 52 sequence, also where a desktop clipboard can
                         be reached; without the option this is done only
                         where none can (no DISPLAY or WAYLAND_DISPLAY, as
                         over SSH, or no clipboard tool) and standard output
                         is a terminal; the terminal must allow it
  --clipboard system     only the desktop's clipboard, never the terminal's
  --help                 print this text
  --version              print vardeko's version

The file is only obscured, not strongly encrypted, until you seal it: a
sealed file is encrypted with ChaCha20-Poly1305 under a key that Argon2id
derives from the master password, so a copy of it gives nothing away. Sealing
does not protect against a weak master password, a keylogger, or someone who
can read a running vardeko's memory.

Exit status:
  0    after exit, or at the end of input
  2    no terminal to type passwords on, or a wrong argument
  3    vardeko_db exists but cannot be used (unreadable, too short, too large,
       a link to a missing file, a sealed file that is damaged or of a later
       version); it was left as it is
  4    out of memory; nothing was saved
  130  Ctrl+C at the first password prompt (nothing was saved), or at the
       command prompt with nothing unsaved
)";

const char* const USAGE = "usage: vardeko [--clear-after SECONDS] [--clipboard terminal|system]\n"
                          "       vardeko --help | --version";

void print_help(std::ostream& out) {
    out << HELP_START;
    for (const Command& command : commands()) {
        out << help_line(command.word, command.help);
    }
    out << HELP_END << std::flush;
}

int usage_error(std::ostream& errors, const std::string& what) {
    errors << "vardeko: " << what << '\n' << USAGE << std::endl;
    return EXIT_USAGE;
}

}  // namespace

std::string help_line(std::string_view word, std::string_view help) {
    const std::size_t COLUMN = 8;
    const std::size_t padding = word.size() < COLUMN ? COLUMN - word.size() : 1;
    return "  " + std::string(word) + std::string(padding, ' ') + std::string(help) + "\n";
}

std::optional<int> answer_arguments(const std::vector<std::string>& arguments, std::ostream& out,
                                    std::ostream& errors, Options& options) {
    if (!arguments.empty() && (arguments[0] == "--help" || arguments[0] == "--version")) {
        if (arguments.size() > 1) {
            return usage_error(errors, "unexpected argument '" + arguments[1] + "'");
        }
        if (arguments[0] == "--help") {
            print_help(out);
        } else {
            out << "vardeko " << VARDEKO_VERSION << std::endl;
        }
        return EXIT_OK;
    }
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const std::string value = i + 1 < arguments.size() ? arguments[i + 1] : "";
        if (argument == "--clear-after") {
            int seconds = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
            if (value.empty() || error != std::errc() || end != value.data() + value.size() || seconds < 1 ||
                seconds > MAX_CLIPBOARD_LIFETIME) {
                return usage_error(errors, "--clear-after needs a number from 1 to " +
                                               std::to_string(MAX_CLIPBOARD_LIFETIME));
            }
            options.clipboard_lifetime = std::chrono::seconds(seconds);
            ++i;
        } else if (argument == "--clipboard") {
            if (value == "terminal") {
                options.clipboard_choice = ClipboardChoice::Terminal;
            } else if (value == "system") {
                options.clipboard_choice = ClipboardChoice::System;
            } else {
                return usage_error(errors, "--clipboard needs terminal or system");
            }
            ++i;
        } else if (argument.starts_with("-") && argument != "--help" && argument != "--version") {
            return usage_error(errors, "unknown option '" + argument + "'");
        } else {
            return usage_error(errors, "unexpected argument '" + argument + "'");
        }
    }
    return std::nullopt;
}

}  // namespace vardeko
