// The manual page and the README name every command of the table, and the
// manual page every option.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console/command_line.h"
#include "console/commands/commands.h"
#include "console/console.h"
#include "console/outcome.h"
#include "console/one_shot.h"

using namespace vardeko;

namespace {

std::string text_of(const std::string& name) {
    std::ifstream file(std::string(VARDEKO_SOURCE_DIR) + "/" + name);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The word stands alone in a list: spaces or quotes on both sides.
bool lists_word(const std::string& text, std::string_view word) {
    const auto bounds = [](char c) { return c == ' ' || c == '\''; };
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const std::size_t end = at + word.size();
        if (at > 0 && bounds(text[at - 1]) && end < text.size() && bounds(text[end])) {
            return true;
        }
    }
    return false;
}

TEST(Documents, NameEveryCommandAndOption) {
    const std::string manual = text_of("doc/vardeko.1");
    const std::string readme = text_of("README.md");
    ASSERT_FALSE(manual.empty());
    ASSERT_FALSE(readme.empty());
    for (const Command& command : commands()) {
        if (!command.in_dialogue) {
            continue;
        }
        SCOPED_TRACE(std::string(command.word));
        EXPECT_NE(manual.find(".B " + std::string(command.word) + "\n"), std::string::npos);
        EXPECT_NE(readme.find("| `" + std::string(command.word) + "` |"), std::string::npos);
    }
    for (const std::string option : {"\\-\\-clear\\-after", "\\-\\-clipboard", "\\-\\-help", "\\-\\-version", "\\-\\-vault",
                                     "\\-\\-password\\-fd", "\\-\\-other\\-password\\-fd", "\\-\\-key\\-file", "\\-\\-yes",
                                     "VARDEKO_VAULT"}) {
        EXPECT_NE(manual.find(option), std::string::npos) << option;
    }
    const std::string completion = text_of("completion/vardeko.bash");
    ASSERT_FALSE(completion.empty());
    for (const Command& command : commands()) {
        if (!command.one_shot) {
            continue;
        }
        SCOPED_TRACE(std::string(command.word));
        EXPECT_NE(readme.find("vardeko " + std::string(command.word)), std::string::npos);
        EXPECT_TRUE(lists_word(completion, command.word));
    }
}

// The statuses a document lists from `begin` to `end` (or its own end): the
// numbers whose line, as `entry` makes it, is there.
std::set<int> listed_statuses(const std::string& text, const std::string& begin, const std::string& end,
                              const std::function<std::string(int)>& entry) {
    const std::size_t from = text.find(begin);
    EXPECT_NE(from, std::string::npos) << begin;
    const std::string list =
        from == std::string::npos ? "" : text.substr(from, text.find(end, from + begin.size()) - from);
    std::set<int> statuses;
    for (int status = 0; status < 256; ++status) {
        if (list.find(entry(status)) != std::string::npos) {
            statuses.insert(status);
        }
    }
    return statuses;
}

}  // namespace

// Scripts rely on the statuses: --help, the manual page and the README give
// the ones the program exits with, and no others.
TEST(Documents, GiveTheSameExitStatuses) {
    const std::set<int> used = {EXIT_OK,           EXIT_NO_SUCH_KEY,   EXIT_USAGE,          EXIT_NO_TERMINAL,
                                EXIT_VAULT_UNUSABLE, EXIT_OUT_OF_MEMORY, EXIT_WRONG_PASSWORD, EXIT_SAVE_FAILED,
                                EXIT_NOT_DONE_HERE,  EXIT_FINDINGS,      EXIT_CANCELLED};
    std::ostringstream help;
    std::ostringstream errors;
    Options options;
    ASSERT_EQ(answer_arguments({"--help"}, help, errors, options), 0);
    EXPECT_EQ(listed_statuses(help.str(), "Exit status:", "\n\n",
                              [](int status) { return "\n  " + std::to_string(status) + " "; }),
              used);
    EXPECT_EQ(listed_statuses(text_of("doc/vardeko.1"), ".SH EXIT STATUS", "\n.SH ",
                              [](int status) { return ".B " + std::to_string(status) + "\n"; }),
              used);
    EXPECT_EQ(listed_statuses(text_of("README.md"), "### Exit statuses", "\n\n##",
                              [](int status) { return "\n| " + std::to_string(status) + " |"; }),
              used);
}

namespace {

// A macro's argument that opens with a quote runs to its closing quote ("" is
// a quote within it); one left open takes the rest of the line, and a quote
// meant to be printed goes with it.
bool closes_every_quote(std::string line) {
    line = line.substr(0, line.find("\\\""));
    std::size_t at = line.find(' ');
    while (at < line.size()) {
        if (line[at] == ' ') {
            ++at;
        } else if (line[at] != '"') {
            at = line.find(' ', at);
        } else {
            for (++at;; ++at) {
                if (at >= line.size()) {
                    return false;
                }
                if (line[at] == '"' && (at + 1 == line.size() || line[at + 1] != '"')) {
                    ++at;
                    break;
                }
                if (line[at] == '"') {
                    ++at;
                }
            }
        }
    }
    return true;
}

}  // namespace

TEST(Documents, ManualPageClosesTheQuotesOfItsMacros) {
    std::istringstream manual(text_of("doc/vardeko.1"));
    int number = 0;
    for (std::string line; std::getline(manual, line);) {
        ++number;
        if (line.starts_with('.')) {
            EXPECT_TRUE(closes_every_quote(line)) << "line " << number << ": " << line;
        }
    }
}

namespace {

// A heading's anchor as the Markdown renderers make it: lower case, blanks
// as '-', other punctuation dropped.
std::string anchor_of(const std::string& heading) {
    std::string anchor;
    for (const char c : heading) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') {
            anchor += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (c == ' ') {
            anchor += '-';
        }
    }
    return anchor;
}

std::set<std::string> anchors_in(const std::string& text) {
    std::set<std::string> anchors;
    std::istringstream lines(text);
    bool fenced = false;
    for (std::string line; std::getline(lines, line);) {
        fenced = line.starts_with("```") ? !fenced : fenced;
        const std::size_t level = line.find_first_not_of('#');
        if (!fenced && level > 0 && level != std::string::npos && line[level] == ' ') {
            anchors.insert(anchor_of(line.substr(level + 1)));
        }
    }
    return anchors;
}

}  // namespace

// The README sends readers to doc/ for most of what it once held: every
// link between them leads to a file that is there, and to a heading in it.
TEST(Documents, LinkToFilesAndHeadingsThatAreThere) {
    const std::filesystem::path source = VARDEKO_SOURCE_DIR;
    std::vector<std::filesystem::path> documents = {source / "README.md"};
    for (const auto& entry : std::filesystem::directory_iterator(source / "doc")) {
        if (entry.path().extension() == ".md") {
            documents.push_back(entry.path());
        }
    }
    std::size_t links = 0;
    for (const std::filesystem::path& document : documents) {
        const std::string text = text_of(std::filesystem::relative(document, source).string());
        for (std::size_t at = text.find("]("); at != std::string::npos; at = text.find("](", at + 2)) {
            const std::string target = text.substr(at + 2, text.find(')', at) - at - 2);
            if (target.starts_with("http://") || target.starts_with("https://")) {
                continue;
            }
            SCOPED_TRACE(document.filename().string() + ": " + target);
            ++links;
            const std::size_t hash = target.find('#');
            const std::string file = target.substr(0, hash);
            const std::filesystem::path linked = file.empty() ? document : document.parent_path() / file;
            ASSERT_TRUE(std::filesystem::exists(linked));
            if (hash != std::string::npos) {
                const std::string linked_text = text_of(std::filesystem::relative(linked, source).string());
                EXPECT_TRUE(anchors_in(linked_text).contains(target.substr(hash + 1)));
            }
        }
    }
    EXPECT_GT(links, 0u);
}
