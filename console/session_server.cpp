// The session process: it holds one vault's secret and answers this
// user's one-shot commands until it goes unused for its lifetime.

#include <algorithm>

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

// Opens `opened.file` with `key`, which it keeps.
bool opens_with(const HeldVault& held, const SealKey& key, HeldOpened& opened) {
    opened.key = key;
    return open_vault(held.password, opened.file, opened.database, opened.key, &opened.stamp).result ==
           LoadResult::Loaded;
}

}  // namespace

std::optional<HeldOpened> open_held(System& system, const std::string& path, const HeldVault& held) {
    HeldOpened opened{load_database(path, system), Database(), SealKey(), SealedStamp()};
    if (opened.file.state != FileState::Read || is_sealed(opened.file.contents) == held.key.empty()) {
        return std::nullopt;
    }
    // After a save through the session the file is sealed with the stronger
    // key; before, with the one it was unlocked under.
    if (!opens_with(held, held.key, opened) && (held.next_key.empty() || !opens_with(held, held.next_key, opened))) {
        return std::nullopt;
    }
    // A sealed file that another vault, or the same one under a new salt,
    // put there is not the vault held.
    const bool held_salt =
        opened.key.salt == held.key.salt || (!held.next_key.empty() && opened.key.salt == held.next_key.salt);
    if (!held.key.empty() && (!held_salt || opened.stamp.vault_id != held.vault_id)) {
        return std::nullopt;
    }
    return opened;
}

bool still_opens(System& system, const HeldVault& held) {
    return open_held(system, held.path, held).has_value();
}

SessionServer::SessionServer(System& system, HeldVault held)
    : system_(system), held_(std::move(held)), last_use_(system.now()) {}

std::chrono::milliseconds SessionServer::left() {
    if (ended_) {
        return std::chrono::milliseconds(0);
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(last_use_ + held_.idle - system_.now());
    return std::max(left, std::chrono::milliseconds(0));
}

SessionMessage SessionServer::answer(const SessionMessage& asked) {
    const auto none = [] { return SessionMessage{ANSWER_NONE, Secret()}; };
    const std::chrono::milliseconds lasts = left();
    if (lasts.count() <= 0) {
        return none();
    }
    switch (asked.kind) {
    case ASK_FOR_VAULT:
        if (std::string_view(asked.body) != held_.path) {
            return none();
        }
        if (!still_opens(system_, held_)) {
            ended_ = true;
            return none();
        }
        last_use_ = system_.now();
        return SessionMessage{ANSWER_HELD, held_bytes(held_)};
    case ASK_STATE:
        // A vault unsealed or replaced meanwhile is no longer held: status
        // must not show it.
        if (!still_opens(system_, held_)) {
            ended_ = true;
            return none();
        }
        return SessionMessage{ANSWER_STATE, state_bytes(held_, std::chrono::ceil<std::chrono::seconds>(lasts))};
    case ASK_TO_LOCK:
        ended_ = true;
        return SessionMessage{ANSWER_LOCKED, Secret(held_.path)};
    default:
        return SessionMessage{0, Secret()};
    }
}

void serve_session(System& system, SessionListener& listener, const HeldVault& held) {
    SessionServer server(system, held);
    for (;;) {
        const std::chrono::milliseconds left = server.left();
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
        const SessionMessage answer = server.answer(*asked);
        // What it cannot read it does not answer.
        if (answer.kind != 0) {
            send_message(*connection, answer.kind, answer.body);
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
    Result listening = system.listen_for_session(held->path, listener);
    // The session that unlock has just asked to end may not have let its
    // place go yet.
    for (int tries = 0; listening.code == Result::Code::Busy && tries < 20; ++tries) {
        system.pause(std::chrono::milliseconds(100));
        listening = system.listen_for_session(held->path, listener);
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
