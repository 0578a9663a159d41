// One-shot commands as a session's clients: the vault opened with what
// its session holds.

#include "console/session.h"
#include "vault/vault_file.h"

namespace vardeko {

std::string session_path(Console& console, const OpenVault& vault) {
    return console.system.identity_path(absolute_file_path(vault.path, console.system));
}

std::optional<HeldVault> ask_session(System& system, const std::string& path) {
    std::unique_ptr<SessionConnection> session;
    // Where sessions cannot be looked for, none is used: the password is
    // asked as without one.
    if (!system.connect_to_session(path, session).ok() || session == nullptr ||
        !send_message(*session, ASK_FOR_VAULT, path)) {
        return std::nullopt;
    }
    const std::optional<SessionMessage> answer = receive_message(*session);
    if (!answer || answer->kind != ANSWER_HELD) {
        return std::nullopt;
    }
    std::optional<HeldVault> held = held_from_bytes(answer->body);
    if (!held || held->path != path) {
        return std::nullopt;
    }
    return held;
}

bool open_from_session(Console& console, OpenVault& vault, const HeldVault& held) {
    std::optional<HeldOpened> opened = open_held(console.system, vault.path, held);
    if (!opened) {
        return false;
    }
    vault.table = TrackedTable(std::move(opened->database));
    vault.master_password = held.password;
    // The next save seals with the stronger key, as after a start-up that
    // was given the password.
    vault.seal_key = held.next_key.empty() ? std::move(opened->key) : held.next_key;
    know_file(vault, opened->file.stamp, opened->file.identity,
              held.key.empty() ? std::nullopt : std::optional<SealedStamp>(opened->stamp), false);
    return true;
}

}  // namespace vardeko
