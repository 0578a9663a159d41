#include <algorithm>
#include <charconv>

#include "console/commands/commands.h"
#include "console/json.h"
#include "console/session.h"
#include "console/visible_text.h"

namespace vardeko {

namespace {

struct Unlocked {
    std::string path;
    long long seconds;
    bool operator<(const Unlocked& other) const { return path < other.path; }
};

// status --json: every vault found unlocked, and whether every place
// sessions live was looked at; a script reads the same document when none
// is.
std::string status_json(const std::vector<Unlocked>& unlocked, bool complete) {
    std::string out = "{\"unlocked\":[";
    for (std::size_t i = 0; i < unlocked.size(); ++i) {
        out += i == 0 ? "{\"vault\":" : ",{\"vault\":";
        append_json_string(out, unlocked[i].path);
        out += ",\"locks_in_seconds\":" + std::to_string(unlocked[i].seconds) + "}";
    }
    return out + "],\"complete\":" + (complete ? "true" : "false") + "}\n";
}

}  // namespace

Step run_status(Console& console, OpenVault& vault) {
    std::vector<Unlocked> unlocked;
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
        unlocked.push_back({std::string(state.substr(space + 1)), seconds});
    }
    std::sort(unlocked.begin(), unlocked.end());
    if (option_given(console, "--json")) {
        data_out(console) << status_json(unlocked, found.problem.empty()) << std::flush;
    } else {
        // The path is the vault's as the session says it: any bytes a
        // directory's name holds.
        const bool shown = data_is_shown(console);
        for (const Unlocked& each : unlocked) {
            const std::string line = each.path + ": unlocked, locks in " +
                                     duration_text(std::chrono::seconds(each.seconds)) + " if unused";
            data_out(console) << (shown ? visible_text(line) : line) << '\n';
        }
        data_out(console) << std::flush;
    }
    // Nothing unlocked is news only where every place was looked at.
    if (!found.problem.empty()) {
        say_sessions_missed(console, found, "a vault unlocked there is not listed");
        return Step::NotDoneHere;
    }
    if (unlocked.empty()) {
        say(console, vault.path.empty() ? "No vault is unlocked" : vault.path + " is not unlocked");
    }
    return Step::Continue;
}

}  // namespace vardeko
