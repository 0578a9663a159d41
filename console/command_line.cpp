/*
 * Turns the words of the command line into an Options value, or into an exit status when nothing
 * is left to run. answer_arguments walks the words from left to right and fills in the options;
 * the first word that does not start with '-' ends the walk, and take_command checks it and the
 * rest against the command table and the rules of particular commands before storing them.
 * Refusals go through usage_error, which prints the message with the short usage and gives
 * EXIT_USAGE. Because options come first, a command's checks can rely on them. The long help is
 * joined from fixed text, the command table and the system's own words. vault_path reads the
 * filled-in options, so it has to come after the walk.
 */
#include "console/command_line.h"

#include <algorithm>
#include <charconv>

#include "console/commands/commands.h"
#include "console/console.h"
#include "console/one_shot.h"
#include "console/session.h"
#include "console/visible_text.h"
#include "platform/system_words.h"
#include "vault/ascii_case.h"

namespace vardeko {

namespace {

// In seconds. The check and its message in answer_arguments both use this, but the help text
// spells out "1 to 3600" by hand, so a new limit has to be written there too.
const int MAX_CLIPBOARD_LIFETIME = 3600;

// The help is cut into pieces where print_help puts generated lines between them. This one ends
// with a blank line, after which the dialogue's commands are listed.
const char* const HELP_START = R"(vardeko - a console password keeper

Usage: vardeko [OPTION...]
       vardeko [OPTION...] COMMAND [ARGUMENT...]
       vardeko --help | --version

vardeko keeps passwords, each filed under a login key, in one file (obscured,
and encrypted once sealed), vardeko_db in the directory it is started from
unless --vault or VARDEKO_VAULT names another. It asks for the master password that unlocks the file (or,
when there is no file yet, has you choose one) and then reads commands:

)";

// print_help passes this piece through with_end_key because it names Ctrl+D. Another piece that
// came to name that key would need the same call.
const char* const HELP_ONE_SHOT = R"(
Passwords are typed without echo, one '*' per character; Ctrl+C at a password
prompt (or Ctrl+D on an empty one) cancels it, and Ctrl+C or Ctrl+D inside a
command ends the command. Tab completes commands and login keys, and Up and
Down recall the run's earlier command lines.

One-shot commands unlock the vault, do one thing, save at once when they
changed it (keeping what another vardeko saved meanwhile, as save does) and
exit. Standard output carries only what was asked for; every prompt and
message goes to standard error. After unlock they ask a session for the
vault instead of the password until it goes unused for a while or lock ends
it; while it runs, any program of the same user can ask it too:

)";

const char* const HELP_END = R"(
Options:
  --vault PATH           use the vault file PATH (without it: VARDEKO_VAULT,
                         then vardeko_db in the working directory)
)";

// Starts right at an option's line, with no line break of its own: the text printed before it, the
// system's password_fd_help, has to end its last line itself. The same holds for clipboard_help
// and the piece after it.
const char* const HELP_OTHER_OPTIONS = R"(  --other-password-fd N  read the password of the other file a command works
                         with (a KeePass database that import or merge
                         reads or export writes, a copy of the vault under
                         another master password for merge) as one line
                         from file descriptor N, as --password-fd reads the
                         master password. One try: a wrong one exits with 5.
  --key-file FILE        the key file of that KeePass database (an XML key
                         file, 32 bytes, 64 hex digits, or any file), with
                         its password or alone.
  --no-session           a one-shot command asks for the password even while
                         the vault is unlocked (so does VARDEKO_NO_SESSION=1)
  --lock-after DURATION  the dialogue locks after DURATION (30s, 10m, 2h; 0:
                         never, the default) with no key typed: it clears the
                         screen and the clipboard it filled and asks for
                         the master password again; unsaved changes stay
  --yes                  answer yes to a one-shot command's questions
                         (replace an entry, delete one, show on the screen,
                         unseal)
  --clear-after SECONDS  clear a password that get or gen copied from the
                         clipboard after SECONDS (1 to 3600; 45 without it),
                         unless something else was copied since (the
                         terminal's clipboard is cleared whatever it holds)
)";

// The exit statuses are listed by hand. A change to the EXIT_ constants does not reach this text,
// so the two have to be changed together.
const char* const HELP_LAST_OPTIONS = R"(  --help                 print this text
  --version              print vardeko's version

The file is only obscured, not strongly encrypted, until you seal it: a
sealed file is encrypted with ChaCha20-Poly1305 under a key that Argon2id
derives from the master password, so a copy of it gives nothing away. Sealing
does not protect against a weak master password, a keylogger, or someone who
can read a running vardeko's memory.

Exit status:
  0    done (after exit, at the end of input, or a question answered no)
  1    no such key (or no key contains the text), or git-merge could not merge
       (git then marks the file conflicted)
  2    a wrong argument (named), a vault already there for create, an unseal
       the legacy format cannot take, or no terminal to type passwords or
       answer a question on
  3    the vault cannot be used (unreadable, too short, too large, a link to
       a missing file, a sealed file that is damaged or of a later version;
       it was left as it is), there is none for a one-shot command, or the
       crypto library is older than vardeko needs; or a KeePass database to
       import or merge cannot be used (damaged, unsupported, too costly), or
       the private key ssh-add takes from an attachment cannot be used
  4    out of memory; nothing was saved
  5    the master password read from --password-fd is wrong (after the wait),
       or the other file's password read from --other-password-fd
  6    the save failed; the file was left as it was
  7    not done on this system: no clipboard took the password (get, gen;
       gen files it all the same once a clipboard was found), the vault
       cannot be sealed here (seal), git is not installed (git-setup), or no
       SSH agent took the key or let it go (ssh-add)
  8    health found passwords to change
  130  Ctrl+C at the first password prompt or inside a one-shot command
       (nothing was saved), or at the command prompt with nothing unsaved
)";

// The short form shown after a refused argument. It has no line break at its end because
// usage_error adds one.
const char* const USAGE =
    "usage: vardeko [--vault PATH] [--password-fd N] [--other-password-fd N] [--key-file FILE] [--yes]\n"
    "               [--no-session] [--lock-after DURATION] [--clear-after SECONDS]\n"
    "               [--clipboard terminal|system] [COMMAND [ARGUMENT...]]\n"
    "       vardeko --help | --version";

// Fills up to `width` with spaces, but leaves at least one space after a text that is as long or
// longer. With a width of 19, a text of 12 characters gets 7 spaces and one of 25 gets 1, so the
// help after it never runs into it.
std::string padded(std::string_view text, std::size_t width) {
    return std::string(text) + std::string(text.size() < width ? width - text.size() : 1, ' ');
}

// The command's word and its arguments as the help and the error messages show them; the space
// between is left out for a command without arguments. `command.one_shot` must be set: print_help
// tests it before calling.
std::string usage_of(const Command& command) {
    const std::string_view arguments = command.one_shot->arguments;
    return std::string(command.word) + (arguments.empty() ? "" : " ") + std::string(arguments);
}

// The text with every Ctrl+D in it saying the system's key for the end of
// input.
std::string with_end_key(std::string text) {
    const std::string_view key = system_words().end_key;
    // The search goes on behind the key just put in. Starting over at the front would never end on
    // a system whose key is itself called Ctrl+D.
    for (std::size_t at = text.find("Ctrl+D"); at != std::string::npos; at = text.find("Ctrl+D", at + key.size())) {
        // 6 is the length of "Ctrl+D"; the replacement may be shorter or longer, which is why the
        // step above uses key.size().
        text.replace(at, 6, key);
    }
    return text;
}

// Goes through the command table twice, once for the dialogue's list and once for the one-shot
// list. A command that has both uses is shown in both, with a help text for each.
void print_help(std::ostream& out) {
    out << HELP_START;
    for (const Command& command : commands()) {
        if (command.in_dialogue) {
            out << help_line(command.word, command.help);
        }
    }
    out << with_end_key(HELP_ONE_SHOT);
    for (const Command& command : commands()) {
        if (command.one_shot) {
            out << "  " << padded(usage_of(command), 19) << command.one_shot->help << '\n';
        }
    }
    const SystemWords& words = system_words();
    out << HELP_END << words.password_fd_help << HELP_OTHER_OPTIONS << words.clipboard_help << HELP_LAST_OPTIONS
        << std::flush;
}

// `what` often quotes the user's own words, so it passes through visible_text before it reaches
// the terminal. The status is returned so that a caller can refuse and leave in one statement.
int usage_error(std::ostream& errors, const std::string& what) {
    errors << "vardeko: " << visible_text(what) << '\n' << USAGE << std::endl;
    return EXIT_USAGE;
}

// A whole decimal number from `least` to `most`.
std::optional<int> number(const std::string& text, int least, int most) {
    int value = 0;
    // from_chars skips no blanks and takes no leading '+', and a number too large for int comes
    // back as an error instead of wrapping round.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end has to be the end of the text: "45s" parses as 45 but stops before the s, and is
    // refused. Both limits are included in the range.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < least || value > most) {
        return std::nullopt;
    }
    return value;
}

// Before export's file: --format and its kind, --bom or --no-bom, each
// once, in either order.
bool export_options_stand(const std::vector<std::string>& words) {
    bool format = false;
    bool mark = false;
    // words[0] is the command itself, so the options start at 1.
    std::size_t i = 1;
    // Stops before the last word, which is left for the file. For "export --format csv --bom out",
    // i goes 1, 3, 4 and the loop ends with i on "out".
    while (i + 1 < words.size()) {
        // The third condition keeps a word for the file after the kind. "export --format csv"
        // fails it, falls through to the last branch and is refused, rather than writing to a file
        // called csv.
        if (words[i] == "--format" && !format && i + 2 < words.size() &&
            (words[i + 1] == "csv" || words[i + 1] == "kdbx")) {
            format = true;
            i += 2;
        } else if ((words[i] == "--bom" || words[i] == "--no-bom") && !mark) {
            mark = true;
            ++i;
        } else {
            return false;
        }
    }
    // An option alone names no file, whatever it would be taken for.
    return i + 1 == words.size() && words[i] != "--format" && words[i] != "--bom" && words[i] != "--no-bom";
}

// Looks for the six ASCII blanks alone. Other characters that look like a space, such as a
// no-break space in UTF-8, do not count.
bool holds_whitespace(const std::string& word) {
    return word.find_first_of(" \t\n\r\v\f") != std::string::npos;
}

// The words after the options: a one-shot command and its arguments.
// What is wrong with show's words after KEY, if anything: FIELD,
// --fields, --attachment NAME, --version N and --version N --attachment
// NAME.
std::optional<std::string> show_words_refused(const std::vector<std::string>& words) {
    // words[1] is KEY, so with fewer than three words there is nothing after it to judge.
    if (words[0] != "show" || words.size() < 3) {
        return std::nullopt;
    }
    const std::string& after = words[2];
    const bool takes_word = after == "--attachment" || after == "--version";
    // One word after KEY is a field's name or --fields, and stands; the two options that take a
    // value are refused here because theirs is missing. Whether a field or a version exists is not
    // looked at.
    if (words.size() == 3) {
        return takes_word ? std::optional<std::string>("show KEY " + after +
                                                       (after == "--version" ? " needs N" : " needs NAME"))
                          : std::nullopt;
    }
    // From here on there are at least four words. "show mail user x" ends here, since a field
    // takes nothing after it.
    if (!takes_word) {
        return "show takes FIELD, --fields, --attachment NAME or --version N after KEY, not '" + after + " " +
               words[3] + "'";
    }
    // A fifth word can only be --attachment after --version N. "show mail --attachment a b" is
    // refused with "nothing after it", "show mail --version 2 x" with the one continuation that is
    // allowed.
    if (words.size() > 4 && (after != "--version" || words[4] != "--attachment")) {
        return "show KEY " + after + " " + words[3] + " takes " +
               (after == "--version" ? "--attachment NAME after it" : "nothing after it") + ", not '" + words[4] +
               "'";
    }
    // The check above leaves only --version N --attachment with five words, so the name is what is
    // missing.
    if (words.size() == 5) {
        return std::string("show KEY --version N --attachment needs NAME");
    }
    return std::nullopt;
}

// vardeko's own options, which come before the command.
const std::string_view PROGRAM_OPTIONS[] = {"--vault", "--password-fd", "--other-password-fd", "--key-file", "--yes", "--no-session", "--lock-after",
                                            "--clear-after", "--clipboard", "--help", "--version"};

std::optional<int> take_command(const std::vector<std::string>& words, std::ostream& errors, Options& options) {
    const Command* command = find_one_shot_command(words[0]);
    if (command == nullptr) {
        return usage_error(errors, "unknown command '" + words[0] + "'");
    }
    // After the command it would be taken as a key ("set --yes" filing an
    // entry named --yes) or as an argument too many. git's driver and text
    // conversion get paths from git alone, whatever the files are named.
    const bool paths_from_git = command->word == "git-merge" || command->word == "git-diff";
    for (std::size_t i = 1; i < words.size() && !paths_from_git; ++i) {
        // show KEY --version N: an earlier version, not vardeko's.
        if (command->word == "show" && i == 2 && words[i] == "--version") {
            continue;
        }
        if (std::find(std::begin(PROGRAM_OPTIONS), std::end(PROGRAM_OPTIONS), words[i]) != std::end(PROGRAM_OPTIONS)) {
            return usage_error(errors, words[i] + " is an option of vardeko's: it goes before the command");
        }
    }
    // The command's own word is not counted; `least` and `most` count arguments alone.
    const std::size_t given = words.size() - 1;
    const std::string usage = usage_of(*command);
    const OneShotUse& use = *command->one_shot;
    if (given < use.least) {
        return usage_error(errors, std::string(command->word) + " needs " + std::string(use.arguments));
    }
    // The word named is the first one too many. With `most` at 2, words[1] and words[2] are
    // allowed and words[3] is shown.
    if (given > use.most) {
        return usage_error(errors, "unexpected argument '" + words[use.most + 1] + "' after " + usage);
    }
    // A file name is taken whole, blanks and all: a sync client's
    // "vardeko_db (conflicted copy)", C:\Users\First Last; so is an
    // attachment's, which is the user's own: "id_rsa (work)".
    const bool names_file = use.arguments == "FILE" || command->word == "git-merge";
    for (std::size_t i = 1; i < words.size(); ++i) {
        // The prompts take whitespace-delimited words: such a key could
        // never be typed, and would be taken as two words here.
        // So is an attachment's name (ssh-add's too), and a list of tags.
        const bool whole = names_file || (command->word == "health" && words[i - 1] == "--pwned") ||
                           (command->word == "export" && i + 1 == words.size()) ||
                           (command->word == "ssh-add" && i == 2) || (command->word == "attach" && i >= 2) ||
                           (command->word == "detach" && i == 2) ||
                           (command->word == "show" && words[i - 1] == "--attachment" && i >= 3) ||
                           (command->word == "edit" && i == 3 && same_ignoring_case(words[2], "tags"));
        // An empty word is refused even where a whole file name is taken.
        if (words[i].empty() || (!whole && holds_whitespace(words[i]))) {
            return usage_error(errors, "'" + words[i] + "' cannot be a word of " + usage);
        }
    }
    // The checks from here on are for particular commands and come after the count check on
    // purpose: some read words[1] or words[2] without asking whether they are there. import and
    // ssh-add therefore need a `least` of 1 or more in the command table, and rename one of 2.
    if (command->word == "export" && !export_options_stand(words)) {
        return usage_error(errors, "export takes FILE, with --format csv or --format kdbx, and --bom or --no-bom, "
                                   "before it");
    }
    if (const std::optional<std::string> problem = show_words_refused(words)) {
        return usage_error(errors, *problem);
    }
    if (command->word == "create" && given == 1 && words[1] != "--sealed") {
        return usage_error(errors, "create takes --sealed and nothing else, not '" + words[1] + "'");
    }
    // password_fd is already final here, since options stand before the command. When it is not
    // set it compares unequal to 0, so typing the password goes together with "import -".
    if (command->word == "import" && words[1] == "-" && options.password_fd == 0) {
        return usage_error(errors, "import - reads the export from standard input, so the master password cannot "
                                   "come from there too (--password-fd 0); give it on another descriptor");
    }
    // Three arguments are taken only in the form with "words" after KEY. "gen mail 20 x" is within
    // the count but is refused here, naming x.
    if (command->word == "gen" && given == 3 && words[2] != "words") {
        return usage_error(errors, "unexpected argument '" + words[3] + "' after gen KEY LENGTH");
    }
    // unlock alone is fine. The order of the tests matters: words[2] is read only once `given` is
    // known to be 2.
    if (command->word == "unlock" && given > 0 &&
        (words[1] != "--for" || given != 2 || !parse_duration(words[2], false))) {
        return usage_error(errors, "unlock takes --for DURATION: a whole number of s, m or h, up to 24h (30s, 10m, "
                                   "2h)");
    }
    if (command->word == "health") {
        std::string problem;
        // Parsed only to find mistakes before the vault is touched. The outcome is dropped, and
        // what is passed on is the words themselves.
        if (!parse_health_words(std::span<const std::string>(words).subspan(1), problem)) {
            return usage_error(errors, problem);
        }
    }
    if (command->word == "ssh-add") {
        std::string problem;
        // Tested before the options are parsed, because the parser gets only the words after KEY
        // and could not tell that the key was left out.
        if (words[1].starts_with("--")) {
            return usage_error(errors, "ssh-add takes the entry's KEY first: " + usage);
        }
        if (!parse_ssh_add_words(std::span<const std::string>(words).subspan(2), problem)) {
            return usage_error(errors, problem);
        }
    }
    // Compares exactly, so a change of case alone, Mail to mail, passes this check.
    if (command->word == "rename" && words[1] == words[2]) {
        return usage_error(errors, "rename needs a new key other than '" + words[1] + "'");
    }
    // Stored last: after a refusal options.command is as it was, and a command found in it has
    // passed the checks above.
    options.command = words;
    return std::nullopt;
}

}  // namespace

std::string help_line(std::string_view word, std::string_view help) {
    const std::size_t COLUMN = 8;
    // "get" gets 5 spaces, so its help starts after 10 characters, the indent of 2 included. A
    // word of 8 letters or more gets a single space.
    const std::size_t padding = word.size() < COLUMN ? COLUMN - word.size() : 1;
    return "  " + std::string(word) + std::string(padding, ' ') + std::string(help) + "\n";
}

std::optional<int> answer_arguments(const std::vector<std::string>& arguments, std::ostream& out,
                                    std::ostream& errors, Options& options) {
    // --help and --version count only as the first argument and must stand alone. Further on, the
    // loop below refuses them.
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
    // Options are stored as they are read: a repeated one overwrites the earlier, and after a
    // refusal those before it remain in `options`, which the caller should then not use. A new
    // option needs a branch here, a place in PROGRAM_OPTIONS so that it is caught behind a
    // command, and a line in USAGE and the help.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const bool has_value = i + 1 < arguments.size();
        // A missing value reads as an empty one, so "--vault" at the end and "--vault" with an
        // empty word get the same message. The next word is taken as the value even if it starts
        // with '-'.
        const std::string value = has_value ? arguments[i + 1] : "";
        if (argument == "--clear-after") {
            const std::optional<int> seconds = number(value, 1, MAX_CLIPBOARD_LIFETIME);
            if (!seconds) {
                return usage_error(errors, "--clear-after needs a number from 1 to " +
                                               std::to_string(MAX_CLIPBOARD_LIFETIME));
            }
            options.clipboard_lifetime = std::chrono::seconds(*seconds);
            // Steps over the value. Without this, the 30 of "--clear-after 30 get mail" would be
            // taken for the command; the other options with a value do the same.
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
        } else if (argument == "--lock-after") {
            // The second argument is true here and false for unlock --for; 0 is offered in this
            // option's message and not in unlock's.
            const std::optional<std::chrono::seconds> after = parse_duration(value, true);
            if (!after) {
                return usage_error(errors, "--lock-after needs a duration: a whole number of s, m or h, up to 24h "
                                           "(30s, 10m, 2h), or 0 for never");
            }
            options.lock_after = *after;
            ++i;
        } else if (argument == "--vault") {
            if (value.empty()) {
                return usage_error(errors, "--vault needs the path of a vault file");
            }
            options.vault = value;
            ++i;
        } else if (argument == "--password-fd" || argument == "--other-password-fd") {
            // Checks the number alone, not whether the descriptor is open.
            const std::optional<int> descriptor = number(value, 0, 1 << 30);
            if (!descriptor) {
                return usage_error(errors, argument + " needs the number of an open file descriptor");
            }
            // Descriptor 0, standard input, is accepted on every system. Others are refused where
            // the system's words hold a reason, which is then shown; an empty reason means they
            // can be used.
            if (*descriptor != 0 && !system_words().other_descriptors_refused.empty()) {
                return usage_error(errors, argument + " " + value + ": " +
                                               std::string(system_words().other_descriptors_refused));
            }
            (argument == "--password-fd" ? options.password_fd : options.other_password_fd) = descriptor;
            ++i;
        } else if (argument == "--key-file") {
            if (value.empty()) {
                return usage_error(errors, "--key-file needs the path of a key file");
            }
            options.key_file = value;
            ++i;
        } else if (argument == "--yes") {
            options.yes = true;
        } else if (argument == "--no-session") {
            options.no_session = true;
        } else if (argument == "--help" || argument == "--version") {
            return usage_error(errors, "unexpected argument '" + argument + "'");
        } else if (argument.starts_with("-")) {
            // Has to come after the known options and before the command. A lone "-" ends here
            // too.
            return usage_error(errors, "unknown option '" + argument + "'");
        } else {
            // The command gets the rest of the line, itself included, and the walk ends: words
            // after it are not read as options here.
            return take_command({arguments.begin() + static_cast<std::ptrdiff_t>(i), arguments.end()}, errors,
                                options);
        }
    }
    // Reached with no arguments or with options alone. options.command was not filled in, which is
    // what stands for the dialogue.
    return std::nullopt;
}

std::string vault_path(const Options& options, const char* environment) {
    if (options.vault) {
        return *options.vault;
    }
    // A variable set to nothing counts as not set.
    if (environment != nullptr && *environment != '\0') {
        // cmd keeps the quotes of `set VARDEKO_VAULT="C:\My vaults\v"`: no
        // one names a vault with them.
        const std::string_view named(environment);
        // More than 2 characters, so that something is left between the quotes: "v" in quotes has
        // 3 and gives v, while a bare pair of quotes is returned as it stands instead of becoming
        // an empty path.
        if (named.size() > 2 && named.front() == '"' && named.back() == '"') {
            return std::string(named.substr(1, named.size() - 2));
        }
        return environment;
    }
    return DATABASE_FILE_NAME;
}

}  // namespace vardeko
