#pragma once

// A session: a background vardeko that holds an unlocked vault's secret
// for a while, so that one-shot commands need no password (unlock, lock,
// status). Only this user's processes reach it (session_channel.h); any
// of them can ask it while it runs.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/open_vault.h"
#include "platform/session_channel.h"
#include "platform/system.h"
#include "vault/sealed_format.h"
#include "vault/vault_file.h"

namespace vardeko {

// How long a session lasts unused when unlock is not told.
inline constexpr std::chrono::seconds SESSION_LIFETIME{15 * 60};
inline constexpr std::chrono::seconds LONGEST_DURATION{24 * 60 * 60};

// What a session holds of its vault: for a sealed vault the derived key
// and the vault's identity, for a legacy one (whose format has no key but
// the password) the master password.
struct HeldVault {
    // Absolute, links resolved: the one name every run finds it by.
    std::string path;
    Secret password;
    SealKey key;
    // For a vault sealed with a weaker derivation than vardeko's own: the
    // stronger key that unlock derived, which the next save seals with, as
    // a save without a session would. The file opens with either.
    SealKey next_key;
    std::string vault_id;
    // How long the session lasts unused.
    std::chrono::seconds idle{SESSION_LIFETIME};
};

// What one end asks or answers, a byte naming it and its bytes.
struct SessionMessage {
    char kind = 0;
    Secret body;
};

inline constexpr char ASK_FOR_VAULT = 'G';
inline constexpr char ASK_STATE = 'S';
inline constexpr char ASK_TO_LOCK = 'L';
inline constexpr char ANSWER_HELD = 'H';
inline constexpr char ANSWER_NONE = 'N';
inline constexpr char ANSWER_STATE = 'T';
inline constexpr char ANSWER_LOCKED = 'K';

bool send_message(SessionConnection& connection, char kind, std::string_view body);
std::optional<SessionMessage> receive_message(SessionConnection& connection);

Secret held_bytes(const HeldVault& held);
std::optional<HeldVault> held_from_bytes(std::string_view bytes);

// "30s", "10m", "2h": a whole number and its unit, up to 24 hours; "0"
// too when `zero_allowed`.
std::optional<std::chrono::seconds> parse_duration(std::string_view text, bool zero_allowed);
// As parse_duration reads it back, the largest units first: "14m 30s".
std::string duration_text(std::chrono::seconds duration);

// The vault file at `path` opened with what `held` holds.
struct HeldOpened {
    VaultFile file;
    Database database;
    SealKey key;
    SealedStamp stamp;
};

// The file at `path` read anew and opened with what is held; none when it
// is no longer the vault held: a save of another run is no change, but a
// vault moved, deleted, replaced by another or put under another master
// password is.
std::optional<HeldOpened> open_held(System& system, const std::string& path, const HeldVault& held);

// Whether the file at `held.path` still opens so.
bool still_opens(System& system, const HeldVault& held);

// A session's answers, one request at a time, on the clock of
// system.now(): it ends once unused for `held.idle`, when lock is asked, or
// when the vault is no longer the one held.
class SessionServer {
public:
    SessionServer(System& system, HeldVault held);

    // How long it lasts from now if unused; zero once it has ended.
    std::chrono::milliseconds left();
    SessionMessage answer(const SessionMessage& asked);
    const HeldVault& held() const { return held_; }

private:
    System& system_;
    HeldVault held_;
    FileTime last_use_;
    bool ended_ = false;
};

// Answers this user's one-shot commands on `listener` until the session
// ends.
void serve_session(System& system, SessionListener& listener, const HeldVault& held);

// The session process (SESSION_ARGUMENT): what it holds comes on standard
// input.
int run_session();

// What the session of the vault at `path` (session_path's name) holds;
// nullopt when no session holds it.
std::optional<HeldVault> ask_session(System& system, const std::string& path);

// The vault's file opened with what its session held, as the start-up
// opens it; false when it no longer opens so (then the password is asked).
bool open_from_session(Console& console, OpenVault& vault, const HeldVault& held);

// The vault's name for its session: absolute, links resolved, as the
// system tells files apart.
std::string session_path(Console& console, const OpenVault& vault);

}  // namespace vardeko
