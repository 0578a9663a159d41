// The README's first session is what a person sees: its keys typed into
// the built program, started from a shell as `vardeko` on the PATH, and the
// screen compared with the README's block line by line.

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "on_screen.h"
#include "terminal_session.h"

using namespace vardeko;
using namespace terminal;

namespace {

// The README shows the home directory as this.
const std::string HOME_SHOWN = "/home/you";
// A line of the block that stands for lines left out (the menu).
const std::string LEFT_OUT = "...";
// The prompts at which the block shows what the person typed after them.
const std::vector<std::string> TYPED_AT = {"$ ", "Enter Command: ", "Enter password: ",
                                           "Show the password on the screen?: "};
// The README shows a password as its stars; these are the keys behind them.
const std::map<std::size_t, std::string> PASSWORDS = {{16, "correct-horse-42"}, {8, "pa55word"}};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The first fenced block after `heading`.
std::vector<std::string> block_after(const std::string& text, const std::string& heading) {
    const std::size_t at = text.find("\n" + heading + "\n");
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t open = text.find("\n```\n", at);
    const std::size_t close = open == std::string::npos ? open : text.find("\n```\n", open + 5);
    if (close == std::string::npos) {
        return {};
    }
    return lines_of(text.substr(open + 5, close - open - 5));
}

std::string without_trailing_blanks(std::string line) {
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

// Whether the screen's lines are the expected ones, a left-out line standing
// for one or more lines.
bool shows(const std::vector<std::string>& screen, const std::vector<std::string>& expected, std::size_t on = 0,
           std::size_t at = 0) {
    if (at == expected.size()) {
        return on == screen.size();
    }
    if (expected[at] == LEFT_OUT) {
        for (std::size_t next = on + 1; next <= screen.size(); ++next) {
            if (shows(screen, expected, next, at + 1)) {
                return true;
            }
        }
        return false;
    }
    return on < screen.size() && screen[on] == expected[at] && shows(screen, expected, on + 1, at + 1);
}

class Readme : public OnScreen {
protected:
    // The screen's lines, scrollback included, the test's directory shown as
    // the README's home, without the empty lines below the last.
    std::vector<std::string> screen() {
        std::string text = tmux({"capture-pane", "-p", "-J", "-S", "-1000"});
        for (std::size_t at = text.find(directory_.string()); at != std::string::npos;
             at = text.find(directory_.string(), at)) {
            text.replace(at, directory_.string().size(), HOME_SHOWN);
        }
        // -J keeps the blanks at the ends of the lines.
        std::vector<std::string> lines = lines_of(text);
        for (std::string& line : lines) {
            line = without_trailing_blanks(line);
        }
        while (!lines.empty() && lines.back().empty()) {
            lines.pop_back();
        }
        return lines;
    }

    // Waits until the screen shows `expected`, the cursor after its last
    // line's text; false after a while (a guard, not a measurement).
    bool wait_for(const std::vector<std::string>& expected, std::size_t cursor) {
        for (int tries = 0; tries < 3000; ++tries) {
            if (shows(screen(), expected) && tmux({"display", "-p", "#{cursor_x}"}) == std::to_string(cursor) + "\n") {
                return true;
            }
            usleep(10000);
        }
        return false;
    }
};

}  // namespace

TEST_F(Readme, TheFirstSessionIsWhatTheProgramShows) {
    std::ifstream file(std::string(VARDEKO_SOURCE_DIR) + "/README.md");
    const std::string readme((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::vector<std::string> block = block_after(readme, "## A first session");
    ASSERT_FALSE(block.empty()) << "no block after the README's \"## A first session\"";
    ASSERT_EQ(block.front(), "$ vardeko");

    // `vardeko` on the PATH, as the README has the user put it there.
    std::filesystem::create_directory(directory_ / "bin");
    std::filesystem::create_symlink(VARDEKO_BINARY, directory_ / "bin" / "vardeko");
    start_tmux("env -i PATH=" + (directory_ / "bin").string() + ":/usr/bin:/bin HOME=" + directory_.string() +
                   " TERM=screen LC_ALL=C PS1='$ ' /bin/sh",
               200, 60);

    std::vector<std::string> shown;
    for (const std::string& line : block) {
        std::string prompt;
        for (const std::string& candidate : TYPED_AT) {
            if (line.starts_with(candidate)) {
                prompt = candidate;
            }
        }
        if (prompt.empty()) {
            shown.push_back(line);
            continue;
        }
        shown.push_back(without_trailing_blanks(prompt));
        ASSERT_TRUE(wait_for(shown, prompt.size()))
            << "waiting for \"" << prompt << "\" on line " << shown.size() << "; the screen shows:\n"
            << tmux({"capture-pane", "-p", "-J", "-S", "-1000"});
        std::string keys = line.substr(prompt.size());
        if (!keys.empty() && keys.find_first_not_of('*') == std::string::npos) {
            ASSERT_TRUE(PASSWORDS.contains(keys.size())) << "no password of " << keys.size() << " characters";
            keys = PASSWORDS.at(keys.size());
        }
        tmux({"send-keys", "-l", keys});
        tmux({"send-keys", "Enter"});
        shown.back() = line;
    }
    // The program has ended and the shell asks again.
    shown.push_back("$");
    EXPECT_TRUE(wait_for(shown, 2)) << "the screen shows:\n" << tmux({"capture-pane", "-p", "-J", "-S", "-1000"});
    EXPECT_TRUE(file_is_sealed(vault_));
}
