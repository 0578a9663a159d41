#include "console/commands/commands.h"
#include "console/session.h"
#include "vault/vault_file.h"

namespace vardeko {

namespace {

// The key the file itself is sealed with: the start-up may have derived a
// stronger one for the next save, which does not open the file yet.
SealKey key_of_file(Console& console, const OpenVault& vault) {
    VaultFile file = load_database(vault.path, console.system);
    Database database;
    SealKey key;
    open_vault(vault.master_password, file, database, key);
    return key;
}

}  // namespace

Step run_unlock(Console& console, OpenVault& vault) {
    HeldVault held;
    held.path = session_path(console, vault);
    // The words were checked with the command line: --for DURATION.
    if (console.given != nullptr && console.given->words.size() == 2) {
        held.idle = parse_duration(console.given->words[1], false).value_or(SESSION_LIFETIME);
    }
    if (vault.seal_key.empty()) {
        held.password = vault.master_password;
    } else {
        held.key = vault.seal_key;
        held.vault_id = vault.known.sealed ? vault.known.sealed->vault_id : "";
        if (!still_opens(console.system, held)) {
            if (!vault.master_password.empty()) {
                // The start-up derived a stronger key for the next save: the
                // session holds it beside the file's, so that a save through
                // the session raises the derivation as any other save does.
                held.next_key = std::move(held.key);
                held.key = key_of_file(console, vault);
            } else if (const std::optional<HeldVault> running = ask_session(console.system, held.path)) {
                // Opened through a session, this run holds the stronger key
                // alone: the session has the file's.
                held.key = running->key;
                held.next_key = running->next_key;
            }
        }
    }
    if (held.key.empty() == held.password.empty() || !still_opens(console.system, held)) {
        say(console, vault.path + " changed while it was opened; no session was started");
        return Step::Refused;
    }
    // A session already there gives way to this one and its duration.
    std::unique_ptr<SessionConnection> running;
    if (console.system.connect_to_session(held.path, running).ok() && running != nullptr &&
        send_message(*running, ASK_TO_LOCK, "")) {
        receive_message(*running);
    }
    if (const Result started = console.system.start_session_process(held_bytes(held)); !started.ok()) {
        say(console, "No session was started: " + started.problem);
        return Step::NotDoneHere;
    }
    say(console, vault.path + " stays unlocked until it goes unused for " + duration_text(held.idle) +
                     "; any program of yours can use it meanwhile, and vardeko lock locks it");
    return Step::Continue;
}

}  // namespace vardeko
