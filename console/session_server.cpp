// The session process: it holds one vault's secret and answers this
// user's one-shot commands until it goes unused for its lifetime.

#include <algorithm>
#include <thread>

#include "console/session.h"
#include "crypto/crypto.h"
#include "vault/vault_file.h"

namespace vardeko {

namespace {

// The session wakes at least this often, so that a clock put forward
// (a laptop that slept) ends it soon after.
const auto LONGEST_WAIT = std::chrono::milliseconds(60 * 1000);

Secret state_bytes(const HeldVault& held, std::chrono::seconds left) {
    Secret bytes;
    bytes += std::to_string(left.count());
    bytes += ' ';
    bytes += held.path;
    return bytes;
}

}  // namespace

std::optional<HeldOpened> open_held(System& system, const std::string& path, const HeldVault& held) {
    HeldOpened opened{load_database(path, system), Database(), held.key, SealedStamp()};
    if (opened.file.state != FileState::Read || is_sealed(opened.file.contents) == held.key.empty()) {
        return std::nullopt;
    }
    if (open_vault(held.password, opened.file, opened.database, opened.key, &opened.stamp).result !=
        LoadResult::Loaded) {
        return std::nullopt;
    }
    // A sealed file that another vault, or the same one under a new salt,
    // put there is not the vault held.
    if (!held.key.empty() && (opened.key.salt != held.key.salt || opened.stamp.vault_id != held.vault_id)) {
        return std::nullopt;
    }
    return opened;
}

bool still_opens(System& system, const HeldVault& held) {
    return open_held(system, held.path, held).has_value();
}

void serve_session(System& system, SessionListener& listener, const HeldVault& held) {
    FileTime last_use = system.now();
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(last_use + held.idle - system.now());
        if (left.count() <= 0) {
            return;
        }
        const std::unique_ptr<SessionConnection> connection = listener.accept(std::min(left, LONGEST_WAIT));
        if (connection == nullptr) {
            continue;
        }
        const std::optional<SessionMessage> asked = receive_message(*connection);
        if (!asked) {
            continue;
        }
        switch (asked->kind) {
        case ASK_FOR_VAULT:
            if (std::string_view(asked->body) != held.path) {
                send_message(*connection, ANSWER_NONE, "");
                break;
            }
            if (!still_opens(system, held)) {
                send_message(*connection, ANSWER_NONE, "");
                return;
            }
            send_message(*connection, ANSWER_HELD, held_bytes(held));
            last_use = system.now();
            break;
        case ASK_STATE:
            send_message(*connection, ANSWER_STATE,
                         state_bytes(held, std::chrono::ceil<std::chrono::seconds>(left)));
            break;
        case ASK_TO_LOCK:
            send_message(*connection, ANSWER_LOCKED, held.path);
            return;
        default:
            break;
        }
    }
}

int run_session() {
    System& system = real_system();
    Secret handover;
    if (!crypto::initialise() || !system.read_standard_input(handover).ok()) {
        report_session_start("the session cannot read what it is to hold");
        return 1;
    }
    const std::optional<HeldVault> held = held_from_bytes(handover);
    handover = Secret();
    if (!held) {
        report_session_start("the session was given nothing it can hold");
        return 1;
    }
    std::unique_ptr<SessionListener> listener;
    Result listening = listen_for_session(held->path, listener);
    // The session that unlock has just asked to end may not have let its
    // place go yet.
    for (int tries = 0; listening.code == Result::Code::Busy && tries < 20; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        listening = listen_for_session(held->path, listener);
    }
    if (!listening.ok()) {
        report_session_start(listening.problem);
        return 1;
    }
    report_session_start("");
    serve_session(system, *listener, *held);
    return 0;
}

}  // namespace vardeko
