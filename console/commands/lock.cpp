#include <cstdlib>

#include "console/command_line.h"
#include "console/commands/commands.h"
#include "console/session.h"

namespace vardeko {

std::vector<std::unique_ptr<SessionConnection>> sessions_of(Console& console, const OpenVault& vault) {
    std::vector<std::unique_ptr<SessionConnection>> sessions;
    if (vault.path.empty()) {
        sessions = connect_to_every_session();
        if (!sessions.empty()) {
            return sessions;
        }
    }
    // Where the system cannot list the sessions (wine lists no pipes), the
    // vault the environment names, or the one here, is looked for still.
    OpenVault named;
    named.path = vault.path.empty() ? vault_path(Options{}, std::getenv("VARDEKO_VAULT")) : vault.path;
    if (std::unique_ptr<SessionConnection> session = connect_to_session(session_path(console, named))) {
        sessions.push_back(std::move(session));
    }
    return sessions;
}

Step run_lock(Console& console, OpenVault& vault) {
    bool locked = false;
    for (const std::unique_ptr<SessionConnection>& session : sessions_of(console, vault)) {
        if (!send_message(*session, ASK_TO_LOCK, "")) {
            continue;
        }
        if (const std::optional<SessionMessage> answer = receive_message(*session);
            answer && answer->kind == ANSWER_LOCKED) {
            say(console, "Locked " + std::string(answer->body.begin(), answer->body.end()));
            locked = true;
        }
    }
    if (!locked) {
        say(console, vault.path.empty() ? "No vault was unlocked" : vault.path + " was not unlocked");
    }
    return Step::Continue;
}

}  // namespace vardeko
