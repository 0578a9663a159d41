#include <algorithm>
#include <charconv>

#include "console/commands/commands.h"
#include "console/session.h"
#include "console/visible_text.h"

namespace vardeko {

Step run_status(Console& console, OpenVault& vault) {
    std::vector<std::string> lines;
    const SessionsFound found = sessions_of(console, vault);
    for (const std::unique_ptr<SessionConnection>& session : found.sessions) {
        if (!send_message(*session, ASK_STATE, "")) {
            continue;
        }
        const std::optional<SessionMessage> answer = receive_message(*session);
        if (!answer || answer->kind != ANSWER_STATE) {
            continue;
        }
        // "SECONDS PATH"
        const std::string_view state(answer->body);
        const std::size_t space = state.find(' ');
        long long seconds = 0;
        if (space == std::string_view::npos ||
            std::from_chars(state.data(), state.data() + space, seconds).ptr != state.data() + space) {
            continue;
        }
        lines.push_back(std::string(state.substr(space + 1)) + ": unlocked, locks in " +
                        duration_text(std::chrono::seconds(seconds)) + " if unused");
    }
    std::sort(lines.begin(), lines.end());
    // The path is the vault's as the session says it: any bytes a
    // directory's name holds.
    const bool shown = data_is_shown(console);
    for (const std::string& line : lines) {
        data_out(console) << (shown ? visible_text(line) : line) << '\n';
    }
    data_out(console) << std::flush;
    // Nothing unlocked is news only where every place was looked at.
    if (!found.problem.empty()) {
        say_sessions_missed(console, found, "a vault unlocked there is not listed");
        return Step::NotDoneHere;
    }
    if (lines.empty()) {
        say(console, vault.path.empty() ? "No vault is unlocked" : vault.path + " is not unlocked");
    }
    return Step::Continue;
}

}  // namespace vardeko
