#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"

namespace vardeko {

// What the arguments ask of the program.
struct Options {
    std::chrono::seconds clipboard_lifetime = CLIPBOARD_LIFETIME;
    // --vault: the vault file; without it the environment's VARDEKO_VAULT,
    // then vardeko_db in the working directory (vault_path).
    std::optional<std::string> vault;
    // --password-fd: the master password is one line read from this
    // descriptor instead of typed at the terminal.
    std::optional<int> password_fd;
    // --other-password-fd: the password of another file the command reads
    // or writes (a KeePass database, a copy of the vault for merge) is one
    // line read from this descriptor.
    std::optional<int> other_password_fd;
    // --key-file: the key file of a KeePass database.
    std::optional<std::string> key_file;
    // --yes: a one-shot command's questions are answered yes.
    bool yes = false;
    // --no-session: a running session is not asked.
    bool no_session = false;
    // --lock-after: the dialogue locks after this long with no key typed;
    // 0: never.
    std::chrono::seconds lock_after{0};
    // A one-shot command's word and its arguments; empty for the dialogue.
    std::vector<std::string> command;
    ClipboardChoice clipboard_choice = ClipboardChoice::Automatic;
};

// Answers the program's arguments (those after its name): --help and
// --version print and give 0, a wrong one gives a usage line on `errors`
// and 2. nullopt when the dialogue or a one-shot command is to run, with
// `options` filled in.
std::optional<int> answer_arguments(const std::vector<std::string>& arguments, std::ostream& out,
                                    std::ostream& errors, Options& options);

// A command's line in --help: the word, what it does in a column after it
// (or one space further, after a word too long for the column).
std::string help_line(std::string_view word, std::string_view help);

// The vault file the options name: --vault, else `environment` (the value
// of VARDEKO_VAULT, null when it is not set; one pair of quotes around it
// taken off), else vardeko_db here.
std::string vault_path(const Options& options, const char* environment);

}  // namespace vardeko
