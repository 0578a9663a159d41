// The manual page and the README name every command of the table, and the
// manual page every option.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "console/command_line.h"
#include "console/commands/commands.h"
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

}  // namespace

TEST(Documents, NameEveryCommandAndOption) {
    const std::string manual = text_of("doc/vardeko.1");
    const std::string readme = text_of("README.md");
    ASSERT_FALSE(manual.empty());
    ASSERT_FALSE(readme.empty());
    for (const Command& command : commands()) {
        SCOPED_TRACE(std::string(command.word));
        EXPECT_NE(manual.find(".B " + std::string(command.word) + "\n"), std::string::npos);
        EXPECT_NE(readme.find("| `" + std::string(command.word) + "` |"), std::string::npos);
    }
    for (const std::string option : {"\\-\\-clear\\-after", "\\-\\-clipboard", "\\-\\-help", "\\-\\-version", "\\-\\-vault",
                                     "\\-\\-password\\-fd", "\\-\\-yes", "VARDEKO_VAULT"}) {
        EXPECT_NE(manual.find(option), std::string::npos) << option;
    }
    const std::string completion = text_of("completion/vardeko.bash");
    ASSERT_FALSE(completion.empty());
    for (const OneShotCommand& command : one_shot_commands()) {
        SCOPED_TRACE(std::string(command.word));
        EXPECT_NE(readme.find("vardeko " + std::string(command.word)), std::string::npos);
        EXPECT_TRUE(lists_word(completion, command.word));
    }
}

// Scripts rely on the statuses: --help, the manual page and the README give
// the same ones.
TEST(Documents, GiveTheSameExitStatuses) {
    std::ostringstream help;
    std::ostringstream errors;
    Options options;
    ASSERT_EQ(answer_arguments({"--help"}, help, errors, options), 0);
    const std::string manual = text_of("doc/vardeko.1");
    const std::string readme = text_of("README.md");
    for (const char* status : {"0", "1", "2", "3", "4", "5", "6", "130"}) {
        SCOPED_TRACE(status);
        EXPECT_NE(help.str().find("\n  " + std::string(status) + " "), std::string::npos);
        EXPECT_NE(manual.find(".B " + std::string(status) + "\n"), std::string::npos);
        EXPECT_NE(readme.find("| " + std::string(status) + " |"), std::string::npos);
    }
}
