#include "console/command_line.h"

#include <charconv>

#include "console/commands/commands.h"
#include "console/console.h"

namespace vardeko {

namespace {

const int MAX_CLIPBOARD_LIFETIME = 3600;

const char* const HELP_START = R"(vardeko - a console password keeper

Usage: vardeko [--clear-after SECONDS]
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
                         unless something else was copied since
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
  5    the crypto library (libgcrypt) is older than vardeko needs
  130  Ctrl+C at the first password prompt (nothing was saved), or at the
       command prompt with nothing unsaved
)";

const char* const USAGE = "usage: vardeko [--clear-after SECONDS | --help | --version]";

void print_help(std::ostream& out) {
    out << HELP_START;
    for (const Command& command : commands()) {
        out << "  " << command.word << std::string(8 - command.word.size(), ' ') << command.help << '\n';
    }
    out << HELP_END << std::flush;
}

int usage_error(std::ostream& errors, const std::string& what) {
    errors << "vardeko: " << what << '\n' << USAGE << std::endl;
    return EXIT_USAGE;
}

}  // namespace

std::optional<int> answer_arguments(const std::vector<std::string>& arguments, std::ostream& out,
                                    std::ostream& errors, Options& options) {
    if (arguments.empty()) {
        return std::nullopt;
    }
    const std::string& first = arguments[0];
    if (first == "--clear-after") {
        int seconds = 0;
        const std::string text = arguments.size() > 1 ? arguments[1] : "";
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
        if (text.empty() || error != std::errc() || end != text.data() + text.size() || seconds < 1 ||
            seconds > MAX_CLIPBOARD_LIFETIME) {
            return usage_error(errors, "--clear-after needs a number from 1 to " +
                                           std::to_string(MAX_CLIPBOARD_LIFETIME));
        }
        if (arguments.size() > 2) {
            return usage_error(errors, "unexpected argument '" + arguments[2] + "'");
        }
        options.clipboard_lifetime = std::chrono::seconds(seconds);
        return std::nullopt;
    }
    if (first == "--help" || first == "--version") {
        if (arguments.size() > 1) {
            return usage_error(errors, "unexpected argument '" + arguments[1] + "'");
        }
        if (first == "--help") {
            print_help(out);
        } else {
            out << "vardeko " << VARDEKO_VERSION << std::endl;
        }
        return EXIT_OK;
    }
    if (first.starts_with("-")) {
        return usage_error(errors, "unknown option '" + first + "'");
    }
    return usage_error(errors, "unexpected argument '" + first + "'");
}

}  // namespace vardeko
