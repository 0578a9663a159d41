// Sets a git working tree up to merge and show the vault file with vardeko:
// the attributes that name its merge driver and diff (committed with the
// repository), and this clone's configuration of both, which git keeps out
// of the repository, so that a repository cannot make its clones run
// programs. Run again, it changes nothing.

#include "console/commands/commands.h"

#include <cstdio>

#include "console/commands/shared.h"
#include "vault/check_record.h"
#include "vault/vault_file.h"

namespace vardeko {

namespace {

const std::string ATTRIBUTES = "merge=vardeko diff=vardeko";

std::string trimmed_line(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// For the shell that git runs a driver's command in.
std::string shell_quoted(std::string_view word) {
    std::string quoted = "'";
    for (const char byte : word) {
        quoted += byte == '\'' ? std::string("'\\''") : std::string(1, byte);
    }
    return quoted + "'";
}

// A .gitattributes pattern that matches the one file at `relative` (from
// the top of the working tree): anchored, its wildcards escaped, and in
// C-style quotes when it holds a blank, a quote or a control byte, which a
// bare pattern cannot.
std::string attribute_pattern(std::string_view relative) {
    std::string pattern = "/";
    bool needs_quotes = false;
    for (const char byte : relative) {
        if (byte == '*' || byte == '?' || byte == '[' || byte == '\\') {
            pattern += '\\';
        }
        const auto code = static_cast<unsigned char>(byte);
        needs_quotes = needs_quotes || byte == ' ' || byte == '"' || code < 0x20 || code == 0x7f;
        pattern += byte;
    }
    if (!needs_quotes) {
        return pattern;
    }
    std::string quoted = "\"";
    for (const char byte : pattern) {
        const auto code = static_cast<unsigned char>(byte);
        if (byte == '"' || byte == '\\') {
            quoted += '\\';
            quoted += byte;
        } else if (code < 0x20 || code == 0x7f) {
            char octal[5];
            std::snprintf(octal, sizeof octal, "\\%03o", code);
            quoted += octal;
        } else {
            quoted += byte;
        }
    }
    return quoted + "\"";
}

struct Git {
    Console& console;
    std::string directory;

    // git's output, its line end taken off; none when it failed.
    std::optional<std::string> run(std::vector<std::string> arguments, Result* failure = nullptr) {
        arguments.insert(arguments.begin(), {"-C", directory});
        std::string output;
        const Result ran = console.system.run_program("git", arguments, output);
        if (failure != nullptr) {
            *failure = ran;
        }
        return ran.ok() ? std::optional<std::string>(trimmed_line(output)) : std::nullopt;
    }
};

// A .gitignore pattern for the one file at `relative`: anchored, its
// wildcards and trailing blanks escaped (such a file takes no quotes); none
// for a name with a line end, which no line can hold.
std::optional<std::string> ignore_pattern(std::string_view relative) {
    if (relative.find_first_of("\r\n") != std::string_view::npos) {
        return std::nullopt;
    }
    std::string pattern = "/";
    for (std::size_t i = 0; i < relative.size(); ++i) {
        const char byte = relative[i];
        const bool trailing_blank = byte == ' ' && relative.find_first_not_of(' ', i) == std::string_view::npos;
        if (byte == '*' || byte == '?' || byte == '[' || byte == '\\' || trailing_blank) {
            pattern += '\\';
        }
        pattern += byte;
    }
    return pattern;
}

// Adds `line` to the file at `path` unless it holds it; false, said why,
// when it cannot be written. `why`: what the line is for, for the user.
bool add_line(Console& console, const std::string& path, const std::string& line, const std::string& why,
              bool& changed) {
    Secret contents;
    FileIdentity identity;
    if (const Result read = console.system.read_whole_file(path, contents, identity);
        !read.ok() && read.code != Result::Code::Missing) {
        say(console, "Cannot read " + path + ": " + read.problem);
        return false;
    }
    std::string text(contents.data(), contents.size());
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (trimmed_line(text.substr(start, end - start)) == line) {
            return true;
        }
        start = end + 1;
    }
    if (!text.empty() && text.back() != '\n') {
        text += '\n';
    }
    text += line + '\n';
    FileIdentity written;
    if (const Result replaced = console.system.replace_file(path, text, identity, written); !replaced.ok()) {
        say(console, "Cannot write " + path + ": " + replaced.problem);
        return false;
    }
    say(console, "Wrote " + line + " to " + path + ": " + why);
    changed = true;
    return true;
}

}  // namespace

Step run_git_setup(Console& console, OpenVault& vault) {
    if (const Result there = console.system.file_status(vault.path); !there.ok()) {
        say(console, "There is no vault at " + vault.path + " (" + there.problem +
                         "): make it in the working tree first, or name it with --vault");
        return Step::Refused;
    }
    const std::filesystem::path named = file_path(vault.path);
    const std::string directory = named.has_parent_path() ? file_name_text(named.parent_path()) : ".";
    Git git{console, directory};
    Result failure;
    const std::optional<std::string> top = git.run({"rev-parse", "--show-toplevel"}, &failure);
    const std::optional<std::string> prefix = git.run({"rev-parse", "--show-prefix"});
    if (!top || !prefix || top->empty()) {
        if (failure.code == Result::Code::Missing) {
            say(console, "git-setup needs git: " + failure.problem);
            return Step::NotDoneHere;
        }
        say(console, vault.path + " is not in a git working tree: clone the repository, or git init, first");
        return Step::Refused;
    }
    const std::string relative = *prefix + file_name_text(named.filename());
    bool changed = false;
    const std::filesystem::path at_top = file_path(*top);
    if (!add_line(console, file_name_text(at_top / ".gitattributes"), attribute_pattern(relative) + " " + ATTRIBUTES,
                  "commit it, so that every clone merges the vault so", changed)) {
        return Step::Refused;
    }
    // The check record beside a legacy vault tells this machine's last
    // save: committed, it would conflict at every merge.
    const std::optional<std::string> record = ignore_pattern(relative + std::string(CHECK_RECORD_SUFFIX));
    if (record && !add_line(console, file_name_text(at_top / ".gitignore"), *record,
                            "the check record beside a legacy vault is this machine's own; commit it too", changed)) {
        return Step::Refused;
    }
    const std::string own = console.system.own_program_path();
    const std::string program = own.empty() ? "vardeko" : shell_quoted(own);
    // git puts each path in for %O %A %B %P, quoted for its shell.
    const std::pair<std::string, std::string> settings[] = {
        {"merge.vardeko.name", "vardeko vault merge"},
        {"merge.vardeko.driver", program + " git-merge %O %A %B %P"},
        {"merge.vardeko.recursive", "binary"},
        {"diff.vardeko.textconv", program + " git-diff"},
    };
    Git here{console, *top};
    for (const auto& [name, value] : settings) {
        if (here.run({"config", "--get", name}) == value) {
            continue;
        }
        if (!here.run({"config", name, value}, &failure)) {
            say(console, "Cannot set " + name + " in this clone's git configuration: " + failure.problem);
            return Step::Refused;
        }
        say(console, "Set " + name + " = " + value + " in this clone's git configuration");
        changed = true;
    }
    // Cached, the text (keys, user names, notes) would be stored in the
    // repository's notes, and pushed with them.
    if (const std::optional<std::string> cache = here.run({"config", "--get", "diff.vardeko.cachetextconv"});
        cache && *cache != "false") {
        if (!here.run({"config", "--unset-all", "diff.vardeko.cachetextconv"}, &failure)) {
            say(console, "Cannot unset diff.vardeko.cachetextconv: " + failure.problem);
            return Step::Refused;
        }
        say(console, "Unset diff.vardeko.cachetextconv: the diff's text is never stored");
        changed = true;
    }
    if (!changed) {
        say(console, "git is set up for " + relative + " already; nothing was changed");
    }
    return Step::Continue;
}

}  // namespace vardeko
