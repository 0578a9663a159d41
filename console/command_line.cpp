#include "console/command_line.h"

#include <charconv>

#include "console/console.h"

namespace vardeko {

namespace {

const int MAX_CLIPBOARD_LIFETIME = 3600;

const char* const HELP = R"(vardeko - a console password keeper

Usage: vardeko [--clear-after SECONDS]
       vardeko --help | --version

vardeko keeps passwords, each filed under a login key, in one encrypted file,
vardeko_db, in the directory it is started from. It asks for the master
password that unlocks the file (or, when there is no file yet, has you choose
one) and then reads commands:

  save   writes the vault file, keeping what another vardeko saved meanwhile
  get    copies a login key's password to the clipboard
  set    files a password under a login key
  print  lists the login keys, never the passwords
  reset  changes the master password (the file keeps the old one until save)
  menu   shows the commands
  exit   leaves without saving
  seal   protects the file with strong encryption from the next save on
  unseal writes the file in the legacy format again from the next save on

Passwords are typed without echo, one '*' per character; Ctrl+C at a password
prompt cancels it, and Ctrl+C or Ctrl+D inside a command ends the command. A password copied with get is cleared from the clipboard
45 seconds later (--clear-after: 1 to 3600 seconds), unless something else
was copied since.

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

}  // namespace

std::optional<int> answer_arguments(const std::vector<std::string>& arguments, std::ostream& out,
                                    std::ostream& errors, Options& options) {
    if (arguments.empty()) {
        return std::nullopt;
    }
    if (arguments.size() == 2 && arguments[0] == "--clear-after") {
        const std::string& text = arguments[1];
        int seconds = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
        if (error == std::errc() && end == text.data() + text.size() && seconds >= 1 &&
            seconds <= MAX_CLIPBOARD_LIFETIME) {
            options.clipboard_lifetime = std::chrono::seconds(seconds);
            return std::nullopt;
        }
    }
    if (arguments.size() == 1 && arguments[0] == "--help") {
        out << HELP << std::flush;
        return EXIT_OK;
    }
    if (arguments.size() == 1 && arguments[0] == "--version") {
        out << "vardeko " << VARDEKO_VERSION << std::endl;
        return EXIT_OK;
    }
    errors << "usage: vardeko [--clear-after SECONDS | --help | --version]" << std::endl;
    return EXIT_USAGE;
}

}  // namespace vardeko
