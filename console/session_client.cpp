// One-shot commands as a session's clients: the vault opened with what
// its session holds.

#include "console/session.h"
#include "vault/vault_file.h"

namespace vardeko {

std::string session_path(Console& console, const OpenVault& vault) {
    return absolute_file_path(vault.path, console.system);
}

std::optional<HeldVault> ask_session(const std::string& path) {
    const std::unique_ptr<SessionConnection> session = connect_to_session(path);
    if (session == nullptr || !send_message(*session, ASK_FOR_VAULT, path)) {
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
    vault.seal_key = std::move(opened->key);
    know_file(vault, opened->file.stamp, opened->file.identity,
              held.key.empty() ? std::nullopt : std::optional<SealedStamp>(opened->stamp), false);
    return true;
}

}  // namespace vardeko
