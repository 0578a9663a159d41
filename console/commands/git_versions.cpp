/*
 * Loads one version of a vault file, notes whether it is sealed, and tries on it the password and
 * keys a session holds. read_version comes first: the state and the sealed mark it sets steer both
 * open_version and session_secrets_for. The secrets sessions give can then be handed to
 * open_version, which fills in the table, key and stamp only when an attempt succeeds.
 */
#include "console/commands/git_versions.h"

#include <charconv>

#include "console/commands/commands.h"
#include "console/session.h"

namespace vardeko {

namespace {

// Where a sealed header keeps the salt's length, and the salt after it
// (doc/sealed-format.md).
const std::size_t SALT_LENGTH_AT = 22;

// The view points into the caller's bytes, which must outlive it. It is empty when the file ends
// before the salt does: a length byte of 16 needs 22 + 1 + 16 = 39 bytes, and 38 give nothing.
std::string_view salt_of(std::string_view sealed_file) {
    if (sealed_file.size() <= SALT_LENGTH_AT) {
        return {};
    }
    const std::size_t length = static_cast<unsigned char>(sealed_file[SALT_LENGTH_AT]);
    return sealed_file.size() < SALT_LENGTH_AT + 1 + length ? std::string_view()
                                                            : sealed_file.substr(SALT_LENGTH_AT + 1, length);
}

// Empty keys are dropped; key stays ahead of next_key, the order open_version tries them in.
VaultSecret secret_of(const HeldVault& held) {
    VaultSecret secret{held.password, {}};
    for (const SealKey* key : {&held.key, &held.next_key}) {
        if (!key->empty()) {
            secret.keys.push_back(*key);
        }
    }
    return secret;
}

}  // namespace

VaultVersion read_version(Console& console, const std::string& path) {
    VaultVersion version;
    version.file = load_database(path, console.system);
    version.sealed = version.file.state == FileState::Read && is_sealed(version.file.contents);
    return version;
}

bool open_version(const VaultSecret& secret, VaultVersion& version) {
    if (version.file.state != FileState::Read) {
        return false;
    }
    // Each attempt works on its own table, stamp and copy of the key, so a failed one leaves the
    // version's and the caller's secret alone.
    const auto opened = [&version](std::string_view password, SealKey key) {
        Database table;
        SealedStamp stamp;
        // The file's bytes stay as they were unless it opens.
        if (open_vault(password, version.file, table, key, &stamp).result != LoadResult::Loaded) {
            return false;
        }
        version.table = std::move(table);
        version.key = std::move(key);
        version.stamp = std::move(stamp);
        return true;
    };
    if (version.sealed) {
        const std::string_view salt = salt_of(version.file.contents);
        for (const SealKey& key : secret.keys) {
            // An empty salt matches no key, so a header cut short goes on to the password.
            if (!salt.empty() && std::string_view(key.salt) == salt && opened(secret.password, key)) {
                return true;
            }
        }
    }
    // Without a password a key of another salt would be derived from none.
    return !secret.password.empty() && opened(secret.password, SealKey());
}

std::optional<VaultSecret> session_secret(Console& console, const std::string& vault_path) {
    OpenVault vault;
    vault.path = vault_path;
    const std::optional<HeldVault> held = ask_session(console.system, session_path(console, vault));
    return held ? std::optional<VaultSecret>(secret_of(*held)) : std::nullopt;
}

std::vector<VaultSecret> session_secrets_for(Console& console, const VaultVersion& version) {
    std::vector<VaultSecret> secrets;
    if (version.file.state != FileState::Read) {
        return secrets;
    }
    std::vector<std::unique_ptr<SessionConnection>> sessions;
    // Sessions that could not all be looked for: those found are used.
    console.system.connect_to_every_session(sessions);
    for (const std::unique_ptr<SessionConnection>& session : sessions) {
        if (!send_message(*session, ASK_STATE, "")) {
            continue;
        }
        const std::optional<SessionMessage> answer = receive_message(*session);
        // "SECONDS PATH"
        const std::string_view state = answer && answer->kind == ANSWER_STATE ? std::string_view(answer->body) : "";
        // Only the first space splits the reply, so a path with spaces stays whole: "300 /home/a
        // b" gives "/home/a b". A reply without a space is passed over.
        const std::size_t space = state.find(' ');
        if (space == std::string_view::npos) {
            continue;
        }
        const std::string path(state.substr(space + 1));
        if (version.sealed) {
            // The identity is compared from the session's file on disk, before that session is
            // asked for its secret; a file that cannot be read rules the session out.
            const VaultFile held_file = load_database(path, console.system);
            if (held_file.state != FileState::Read ||
                claimed_vault_id(held_file.contents) != claimed_vault_id(version.file.contents)) {
                continue;
            }
        }
        if (const std::optional<HeldVault> held = ask_session(console.system, path)) {
            secrets.push_back(secret_of(*held));
        }
    }
    return secrets;
}

}  // namespace vardeko
