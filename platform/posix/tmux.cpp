#include "platform/posix/tmux.h"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/common.h"
#include "platform/posix/programs.h"

namespace vardeko::posix {

namespace {

// tmux answers at once unless its server hangs; the copy must not hang with it.
const std::chrono::milliseconds TMUX_PATIENCE{2000};
// Option values and the list of buffers' sizes and names are short.
const std::size_t ANSWER_LIMIT = 64 * 1024;

// What tmux prints for `arguments` (after its name), collected in `answer`;
// false when it cannot be run, fails, or says too much.
bool ask_tmux(const std::vector<std::string>& arguments, Secret& answer, std::size_t limit = ANSWER_LIMIT) {
    const std::string program = find_on_path("tmux");
    if (program.empty()) {
        return false;
    }
    std::vector<std::string> argv = {"tmux"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_tool(program, argv, "", TMUX_PATIENCE, &answer, limit) == ToolRun::Done && answer.size() <= limit;
}

// A global option's value, as `tmux show -gv` prints it.
std::optional<std::string> tmux_option(const std::string& name) {
    Secret answer;
    if (!ask_tmux({"show-options", "-gv", name}, answer)) {
        return std::nullopt;
    }
    if (!answer.empty() && answer.back() == '\n') {
        answer.pop_back();
    }
    return std::string(answer);
}

}  // namespace

TerminalRoute terminal_route() {
    const char* tmux = std::getenv("TMUX");
    if (tmux == nullptr || *tmux == '\0') {
        return TerminalRoute::Direct;
    }
    return tmux_route(tmux_option("set-clipboard"), tmux_option("allow-passthrough"));
}

void delete_tmux_buffers(std::size_t length, const std::function<bool(std::string_view)>& holds_password) {
    Secret listing;
    if (!ask_tmux({"list-buffers", "-F", "#{buffer_size} #{buffer_name}"}, listing)) {
        return;
    }
    std::size_t start = 0;
    while (start < listing.size()) {
        std::size_t end = listing.find('\n', start);
        if (end == Secret::npos) {
            end = listing.size();
        }
        const std::string_view line = std::string_view(listing).substr(start, end - start);
        start = end + 1;
        const std::size_t space = line.find(' ');
        std::size_t size = 0;
        if (space == std::string_view::npos || !parse_number(line.substr(0, space), size) || size != length) {
            continue;
        }
        const std::string name(line.substr(space + 1));
        // One byte more than the password tells that it is something else.
        Secret contents;
        if (ask_tmux({"show-buffer", "-b", name}, contents, length) && holds_password(contents)) {
            Secret ignored;
            ask_tmux({"delete-buffer", "-b", name}, ignored);
        }
    }
}

}  // namespace vardeko::posix
