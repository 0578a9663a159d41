// The manual page and the README name every command of the table, and the
// manual page every option.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "console/commands/commands.h"

using namespace vardeko;

namespace {

std::string text_of(const std::string& name) {
    std::ifstream file(std::string(VARDEKO_SOURCE_DIR) + "/" + name);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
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
    for (const std::string option : {"\\-\\-clear\\-after", "\\-\\-clipboard", "\\-\\-help", "\\-\\-version"}) {
        EXPECT_NE(manual.find(option), std::string::npos) << option;
    }
}
