/*
 * Turns a line typed at a file prompt into a file name, and completes such a name from a directory
 * listing. Completion parses the typed word with the same quote and backslash rules as the final
 * line, lists the directory that results, then escapes the matches so that the completed text
 * parses back to the same names. No state is kept between calls.
 */
#include "console/file_names.h"

#include <algorithm>

#include "console/visible_text.h"

namespace vardeko {

namespace {

bool is_blank(char byte) {
    return byte == ' ' || byte == '\t';
}

// Shared by the parser and by escaped(): a byte added to one side alone would make completed names
// read back differently.
bool is_escapable(char byte) {
    return is_blank(byte) || byte == '\'' || byte == '"' || byte == '\\';
}

std::string escaped(std::string_view name) {
    std::string text;
    for (const char byte : name) {
        if (is_escapable(byte)) {
            text += '\\';
        }
        text += byte;
    }
    return text;
}

}  // namespace

// One pass over the bytes, with no error result: a quote left open simply runs to the end of the
// line. For example, "  'a ' b  " gives "a  b": the blank inside the quotes stays, the outer ones
// go.
std::string file_name_of_line(std::string_view line) {
    std::string name;
    // The name up to its last byte that is no blank outside quotes.
    std::size_t kept = 0;
    char quote = '\0';
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char byte = line[i];
        if (quote != '\0') {
            if (byte == quote) {
                quote = '\0';
            } else {
                name += byte;
            }
            // Counts blanks inside quotes as part of the name, so the final resize cannot cut
            // them.
            kept = name.size();
        } else if ((byte == '\'' || byte == '"') && (i == 0 || is_blank(line[i - 1]) || line[i - 1] == '/')) {
            // A backslash that ends the line has nothing to escape and falls through to the next
            // branch as itself.
            quote = byte;
        } else if (byte == '\\' && i + 1 < line.size() && is_escapable(line[i + 1])) {
            name += line[++i];
            kept = name.size();
        } else if (!is_blank(byte)) {
            name += byte;
            kept = name.size();
        } else if (!name.empty()) {
            // Added provisionally: a later non-blank byte moves `kept` past it, otherwise the
            // resize drops it.
            name += byte;
        }
    }
    name.resize(kept);
    return name;
}

std::string expand_home(System& system, const std::string& name) {
    if (name != "~" && !name.starts_with("~/")) {
        return name;
    }
    const std::string home = system.home_directory();
    // substr(1) drops only the tilde, so "~/x" keeps its slash. With no home directory known the
    // name stays as typed.
    return home.empty() ? name : home + name.substr(1);
}

Completion complete_file_name(System& system, std::string_view word) {
    Completion completion;
    const std::string typed = file_name_of_line(word);
    const std::size_t slash = typed.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : typed.substr(0, slash + 1);
    const std::string begins = typed.substr(directory.size());
    std::vector<DirectoryEntry> entries;
    // A directory that cannot be listed gives the same empty result as one without matches.
    if (!system.list_directory(directory.empty() ? "." : expand_home(system, directory), entries).ok()) {
        return completion;
    }
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    bool directory_found = false;
    std::vector<std::string> matching;
    for (const DirectoryEntry& entry : entries) {
        // Hidden files only when asked for, and no name that would act on
        // the terminal as it is drawn.
        if (!entry.name.starts_with(begins) || (entry.name.starts_with('.') && !begins.starts_with('.')) ||
            !shows_as_itself(entry.name)) {
            continue;
        }
        // Holds the last match's kind, which is meaningful only when there is exactly one match,
        // the one case that reads it below.
        directory_found = entry.directory;
        matching.push_back(escaped(entry.name) + (entry.directory ? "/" : ""));
    }
    completion.count = matching.size();
    // What was typed up to the name, as it was typed.
    const std::size_t name_start = word.rfind('/') == std::string_view::npos ? 0 : word.rfind('/') + 1;
    // The typed prefix keeps its own quoting and "~/"; only the last part is replaced, so "~/re"
    // can become "~/report.txt".
    completion.common = std::string(word.substr(0, name_start)) + common_beginning(matching);
    // The count was taken before this cut, so it still tells the full number of matches.
    matching.resize(std::min(matching.size(), COMPLETION_LIST_LIMIT));
    completion.candidates = std::move(matching);
    // A lone directory leaves the word open: no blank follows its '/', and the next Tab can
    // complete inside it.
    completion.ends_word = !(completion.count == 1 && directory_found);
    return completion;
}

}  // namespace vardeko
