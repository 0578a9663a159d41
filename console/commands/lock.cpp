/*
 * Finds running sessions that hold a vault unlocked and asks them over their connection to lock.
 * sessions_of gathers the connections and notes in `problem` what could not be looked at; run_lock
 * sends each the request and counts a vault as locked only on ANSWER_LOCKED. end_session_of does
 * the same for a single vault, without reporting failures.
 */
#include "console/command_line.h"
#include "console/commands/commands.h"
#include "console/session.h"

namespace vardeko {

SessionsFound sessions_of(Console& console, const OpenVault& vault) {
    SessionsFound found;
    if (vault.path.empty()) {
        const Result listed = console.system.connect_to_every_session(found.sessions);
        if (listed.ok() && !found.sessions.empty()) {
            return found;
        }
        // Kept even when the single lookup below finds a session, so run_lock still says that
        // others may have been missed. A failed connection there replaces it.
        found.problem = listed.problem;
    }
    // Where the system cannot list the sessions (wine lists no pipes), the
    // vault the environment names, or the one here, is looked for still.
    OpenVault named;
    if (vault.path.empty()) {
        const std::optional<std::string> variable = console.system.environment_value("VARDEKO_VAULT");
        named.path = vault_path(Options{}, variable ? variable->c_str() : nullptr);
    } else {
        named.path = vault.path;
    }
    std::unique_ptr<SessionConnection> session;
    const Result connected = console.system.connect_to_session(session_path(console, named), session);
    if (!connected.ok()) {
        found.problem = connected.problem;
    } else if (session != nullptr) {
        found.sessions.push_back(std::move(session));
    }
    return found;
}

// `leaves` ends the sentence with what follows for the user, as in run_lock's "a vault unlocked
// there stays unlocked".
void say_sessions_missed(Console& console, const SessionsFound& found, std::string_view leaves) {
    say(console, "Cannot look for every session: " + found.problem + "; " + std::string(leaves));
}

void end_session_of(Console& console, const OpenVault& vault) {
    std::unique_ptr<SessionConnection> session;
    // Having no session to end is an ordinary case here, so nothing is said and the caller is not
    // told.
    if (!console.system.connect_to_session(session_path(console, vault), session).ok() || session == nullptr ||
        !send_message(*session, ASK_TO_LOCK, "")) {
        return;
    }
    if (const std::optional<SessionMessage> answer = receive_message(*session);
        answer && answer->kind == ANSWER_LOCKED) {
        say(console, "Locked " + std::string(answer->body.begin(), answer->body.end()) +
                         ": its session held the old master password");
    }
}

Step run_lock(Console& console, OpenVault& vault) {
    bool locked = false;
    const SessionsFound found = sessions_of(console, vault);
    for (const std::unique_ptr<SessionConnection>& session : found.sessions) {
        if (!send_message(*session, ASK_TO_LOCK, "")) {
            continue;
        }
        if (const std::optional<SessionMessage> answer = receive_message(*session);
            answer && answer->kind == ANSWER_LOCKED) {
            say(console, "Locked " + std::string(answer->body.begin(), answer->body.end()));
            locked = true;
        }
    }
    // Nothing locked is news only where every place was looked at.
    if (!found.problem.empty()) {
        say_sessions_missed(console, found, "a vault unlocked there stays unlocked");
        // Returned even if some sessions were locked above: the command promises more than the
        // ones it could reach.
        return Step::NotDoneHere;
    }
    if (!locked) {
        say(console, vault.path.empty() ? "No vault was unlocked" : vault.path + " was not unlocked");
    }
    return Step::Continue;
}

}  // namespace vardeko
