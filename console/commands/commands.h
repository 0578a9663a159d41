#pragma once

// The commands of the loop: one table for the menu, --help and dispatch,
// and one routine a command, run_<word>, each in a file named after it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/dialogue.h"
#include "console/open_vault.h"
#include "console/outcome.h"
#include "console/prompts.h"
#include "platform/session_channel.h"
#include "ssh/agent_protocol.h"
#include "vault/csv_import.h"

namespace vardeko {

// How a command runs as one command from the program's arguments, which
// its prompts take in turn.
struct OneShotUse {
    enum class Kind {
        // Changes nothing.
        Reads,
        // Changes entries; when nothing changed without a question answered
        // no, the command refused its words.
        ChangesEntries,
        // Changes the format; nothing changed means it was so already.
        ChangesFormat,
        // Makes a new vault, which needs none to open first.
        CreatesVault,
        // Speaks to sessions (lock, status): opens no vault.
        Sessions,
        // Called by git, or sets git up: works on the files it names, with
        // what the vault's session holds or the master password typed, and
        // opens no vault first.
        Git,
    };

    // As --help shows them.
    std::string_view arguments;
    std::size_t least;
    std::size_t most;
    std::string_view help;
    Kind kind;
    // A session of the vault opens it instead of the master password: what
    // the command does needs no more than the session holds (for a sealed
    // vault, its key).
    bool through_session = true;
};

struct Command {
    std::string_view word;
    // Empty for a command that the menu does not list (help, and those of
    // the arguments alone).
    std::string_view menu_line = {};
    // What --help and the manual page say of it in the dialogue; empty for
    // a command of the arguments alone.
    std::string_view help = {};
    Step (*run)(Console&, OpenVault&);
    // None: the dialogue's alone.
    std::optional<OneShotUse> one_shot = std::nullopt;
    // False: from the program's arguments alone.
    bool in_dialogue = true;
};

// In the menu's order: the original seven first.
std::span<const Command> commands();

// The command of the dialogue named `word`; null when there is none.
const Command* find_dialogue_command(std::string_view word);
// The command that runs from the program's arguments as `word`; null when
// there is none.
const Command* find_one_shot_command(std::string_view word);

Step run_save(Console& console, OpenVault& vault);
// The save itself, with its questions but without its last line: what
// run_save reports, and one-shot commands turn into an exit status.
SaveResult save_vault(Console& console, OpenVault& vault);
// Says how a save went, as the save command does.
void report_save(Console& console, const OpenVault& vault, const SaveResult& result);
Step run_get(Console& console, OpenVault& vault);
Step run_set(Console& console, OpenVault& vault);
Step run_print(Console& console, OpenVault& vault);
Step run_reset(Console& console, OpenVault& vault);
Step run_menu(Console& console, OpenVault& vault);
Step run_exit(Console& console, OpenVault& vault);
Step run_seal(Console& console, OpenVault& vault);
// What seal does: the next save writes the vault sealed. False, said why,
// when this process cannot seal.
bool seal_at_next_save(Console& console, OpenVault& vault);
Step run_unseal(Console& console, OpenVault& vault);
Step run_delete(Console& console, OpenVault& vault);
Step run_rename(Console& console, OpenVault& vault);
Step run_find(Console& console, OpenVault& vault);
Step run_edit(Console& console, OpenVault& vault);
Step run_history(Console& console, OpenVault& vault);
// Keeps a file in an entry; detach removes one.
Step run_attach(Console& console, OpenVault& vault);
Step run_detach(Console& console, OpenVault& vault);
Step run_gen(Console& console, OpenVault& vault);
Step run_import(Console& console, OpenVault& vault);
Step run_export(Console& console, OpenVault& vault);
Step run_merge(Console& console, OpenVault& vault);
// Merges the copy at `path`, after its summary and a question; `merged`
// says whether anything was taken.
Step merge_copy(Console& console, OpenVault& vault, const std::string& path, bool& merged);

// The sync clients' conflict copies of the vault beside it
// (vault/conflict_copies.h) that are copies of this vault: the same sealed
// vault, or a legacy file that opens under the master password.
std::vector<std::string> conflict_copies(Console& console, const OpenVault& vault);
// At the start of the dialogue: each copy named and offered to merge.
void offer_conflict_copies(Console& console, OpenVault& vault);
// At the start of a one-shot command: the copies named, once.
void name_conflict_copies(Console& console, const OpenVault& vault);
// merge --conflicts: every copy merged, each after its summary and question.
Step merge_conflict_copies(Console& console, OpenVault& vault);
// After a save: each copy merged in since asked to be removed.
void offer_to_remove_merged_copies(Console& console, OpenVault& vault);
// The one-time code of an entry's otp field.
Step run_totp(Console& console, OpenVault& vault);
Step run_help(Console& console, OpenVault& vault);

// One-shot only, for git: writes the vault's attributes and this clone's
// configuration of the merge driver and the diff.
Step run_git_setup(Console& console, OpenVault& vault);
// git's merge driver: BASE OURS THEIRS PATH, the merge written over OURS.
Step run_git_merge(Console& console, OpenVault& vault);
// git's text conversion: the entries of FILE without a secret.
Step run_git_diff(Console& console, OpenVault& vault);

// What health's words ask for.
struct HealthOptions {
    // A Pwned Passwords file to look every password up in; empty for none.
    std::string pwned;
    // Seconds: a password unchanged for longer is old.
    std::int64_t older_than = 365 * 24 * 3600;
    bool json = false;
};
// health's words after the command; nullopt, with `problem` saying why,
// when they are not --pwned FILE, --older-than AGE and --json.
std::optional<HealthOptions> parse_health_words(std::span<const std::string> words, std::string& problem);
// Lists the entries whose passwords to change first, and why; Findings
// when there are any.
Step run_health(Console& console, OpenVault& vault);
// What ssh-add's words after KEY ask for.
struct SshAddOptions {
    // The attachment to take the key from; without it the one that holds
    // a private key.
    std::optional<std::string> name;
    AgentConstraints constraints;
    bool remove = false;
};
// ssh-add's words after KEY; nullopt, with `problem` saying why, when
// they are not NAME, --lifetime DURATION, --confirm and --remove.
std::optional<SshAddOptions> parse_ssh_add_words(std::span<const std::string> words, std::string& problem);
// The private key in an entry's attachment to the SSH agent, or with
// --remove from it.
Step run_ssh_add(Console& console, OpenVault& vault);
// In the dialogue every field of an entry; from the arguments a password
// or a field on standard output.
Step run_show(Console& console, OpenVault& vault);
// One-shot only: has the master password of a vault that is not there yet
// chosen (and with --sealed, seals it); the caller saves it.
Step run_create(Console& console, OpenVault& vault);

// One-shot only: starts a session that keeps the vault unlocked.
Step run_unlock(Console& console, OpenVault& vault);
// One-shot only: ends the sessions (the vault's, or every one when its
// path is empty); run_status says which vaults they keep unlocked.
Step run_lock(Console& console, OpenVault& vault);
Step run_status(Console& console, OpenVault& vault);
// The sessions run_lock and run_status speak to, and why some may have
// been missed: where sessions live could not be looked at (empty when all
// were looked for).
struct SessionsFound {
    std::vector<std::unique_ptr<SessionConnection>> sessions;
    std::string problem;
};
SessionsFound sessions_of(Console& console, const OpenVault& vault);
// Says that sessions could not all be looked for, and what that leaves.
void say_sessions_missed(Console& console, const SessionsFound& found, std::string_view leaves);

// What an import would do, as the lines said before its question.
std::vector<std::string> import_summary(const ImportPlan& plan);

// Files the planned entries, each noted as this run's change; an entry
// replaced keeps the password it held among its earlier ones.
void take_import(Console& console, OpenVault& vault, const ImportPlan& plan);

}  // namespace vardeko
