// Merges another copy of the vault (a sync client's conflict copy, a
// backup, another machine's vault) that need not share a base with this
// one: nothing changes before the user has seen what would and said yes;
// the vault is written at the next save, as after any other change.

#include "console/commands/commands.h"

#include <algorithm>

#include "console/commands/fields.h"
#include "console/commands/keepass.h"
#include "console/commands/shared.h"
#include "console/password.h"
#include "vault/ascii_case.h"
#include "vault/bitwarden_json.h"
#include "vault/copy_merge.h"
#include "vault/json_reader.h"
#include "vault/keepass_entries.h"
#include "vault/vault_file.h"

namespace vardeko {

namespace {

// Keys listed per line of the summary before the rest is counted.
const std::size_t KEYS_LISTED = 20;

std::string listed(const std::string& heading, const std::vector<std::string>& keys) {
    std::string line = heading + ": ";
    for (std::size_t i = 0; i < keys.size() && i < KEYS_LISTED; ++i) {
        line += (i == 0 ? "" : ", ") + keys[i];
    }
    if (keys.size() > KEYS_LISTED) {
        line += " and " + std::to_string(keys.size() - KEYS_LISTED) + " more";
    }
    return line;
}

std::vector<std::string> keys_of(const std::vector<CopiedEntry>& entries) {
    std::vector<std::string> keys;
    for (const CopiedEntry& entry : entries) {
        keys.push_back(entry.key);
    }
    return keys;
}

std::string why_unusable(const VaultFile& file) {
    switch (file.state) {
    case FileState::Missing:
        return "there is no such file";
    case FileState::TooShort:
        return "it is too short to be a vault (" + file.result.problem + ")";
    case FileState::Damaged:
        return "it is damaged: " + file.result.problem;
    case FileState::Read:
    case FileState::Dangling:
    case FileState::Unreadable:
    case FileState::TooLarge:
    case FileState::Unsupported:
        break;
    }
    return file.result.problem;
}

// Opens the copy at `path`: under this run's master password, else under
// the one the user types for it. nullopt when it opened; else the step the
// command ends with (said why).
std::optional<Step> open_copy(Console& console, const OpenVault& vault, const std::string& path, Database& theirs) {
    VaultFile file = load_database(path, console.system);
    // Merged with itself the vault takes nothing, and "nothing was merged"
    // would tell a user that the copy they meant holds nothing more: they
    // delete it, and the other machine's changes with it. Another name of
    // the vault, a link to it or a hard link of its file is refused.
    const bool same_identity = file.state == FileState::Read && vault.known.identity != FileIdentity{} &&
                               file.identity == vault.known.identity;
    if (same_identity ||
        absolute_file_path(path, console.system) == absolute_file_path(vault.path, console.system)) {
        say(console, "Cannot merge " + path + ": it is this vault's own file (" + vault.path +
                         "), not another copy of it");
        return Step::Refused;
    }
    if (file.state != FileState::Read) {
        say(console, "Cannot merge " + path + ": " + why_unusable(file));
        return Step::Refused;
    }
    if (is_keepass_file(file.contents)) {
        KeePassDatabase database;
        std::string format;
        if (const std::optional<Step> step = open_keepass(console, vault, path, file.contents, "merge", database, format)) {
            return step;
        }
        say(console, "Read " + path + " as " + format);
        // Read whole whatever this vault keeps: the merge says what a
        // legacy vault cannot, and keeps it all once the user seals it.
        theirs = keepass_as_copy(database, vault.table.entries(), true);
        return std::nullopt;
    }
    // A copy of this vault keeps its salt: this run's key opens it without
    // deriving another.
    SealKey key = vault.seal_key;
    const Opened opened = open_vault(vault.master_password, file, theirs, key);
    if (opened.result == LoadResult::Loaded) {
        return std::nullopt;
    }
    if (opened.result == LoadResult::Damaged) {
        say(console, "Cannot merge " + path + ": it is damaged (changed after it was sealed, or cut short)");
        return Step::Refused;
    }
    theirs.clear();
    // Any file can be a legacy vault under some password: a CSV export
    // given here by mistake is only told by its name.
    if (!is_sealed(file.contents) && ends_with_ignoring_case(path, ".csv")) {
        say(console, path + " looks like a CSV export, which import brings in; nothing was merged");
        return Step::Refused;
    }
    // No vault reads as a whole JSON document: Bitwarden's export, given
    // here by mistake, would be asked a password it has not got.
    if (JsonDocument json; !is_sealed(file.contents) && begins_as_json_object(file.contents) &&
                           read_json(file.contents, json).empty()) {
        say(console, path + " is a JSON file (such as Bitwarden's export), which import brings in; nothing was "
                            "merged");
        return Step::Refused;
    }
    if (console.other_passwords != nullptr) {
        PasswordLines* const master = console.passwords;
        console.passwords = console.other_passwords;
        PasswordEntry entry = read_password(console, false, password_keys_for(is_sealed(file.contents)));
        console.passwords = master;
        if (entry.end != EntryEnd::Typed) {
            return step_after(console, entry.end);
        }
        SealKey other_key;
        if (open_with_typed_password(entry.password, file, theirs, other_key).result != LoadResult::Loaded) {
            theirs.clear();
            say(console, "Cannot merge " + path + ": the password read from " + console.other_passwords->name +
                             " is wrong");
            return Step::WrongOtherPassword;
        }
        return std::nullopt;
    }
    say(console, path + " does not open with this vault's master password; enter the one it is under (Enter alone "
                        "merges nothing)");
    const PasswordEntry entry = ask_file_password(console, file, theirs);
    if (entry.end != EntryEnd::Typed) {
        return step_after(console, entry.end);
    }
    if (entry.password.empty()) {
        say(console, "Nothing was merged");
        return Step::Continue;
    }
    return std::nullopt;
}

void say_summary(Console& console, const std::string& path, const CopyMerge& plan) {
    std::vector<std::string> deleted;
    for (const auto& [key, when] : plan.deleted) {
        deleted.push_back(key);
    }
    say(console, std::to_string(plan.added.size()) + " new, " + std::to_string(plan.changed.size()) + " changed, " +
                     std::to_string(plan.kept.size()) + " kept, " + std::to_string(deleted.size()) + " deleted");
    const std::pair<std::string, std::vector<std::string>> lists[] = {
        {"New", keys_of(plan.added)}, {"Changed", keys_of(plan.changed)}, {"Kept", plan.kept}, {"Deleted", deleted},
        {"Deleted here after they changed there, so they stay deleted", plan.stay_deleted},
        {"Dated later than now, so taken as changed now", plan.times_not_believed},
        {"Fields named like the standard ones, renamed", plan.renamed_fields}};
    for (const auto& [heading, keys] : lists) {
        if (!keys.empty()) {
            say(console, listed(heading, keys));
        }
    }
    // Each field of an entry both hold differently, as the later change
    // of it has it.
    for (std::size_t i = 0; i < plan.field_choices.size() && i < KEYS_LISTED; ++i) {
        say(console, plan.field_choices[i]);
    }
    if (plan.field_choices.size() > KEYS_LISTED) {
        say(console, "and " + counted(plan.field_choices.size() - KEYS_LISTED, "more entry", "more entries") +
                         " merged field by field");
    }
    if (plan.left_out.any()) {
        say(console, described(plan.left_out) + " of " + path +
                         " not kept: the legacy format keeps keys and passwords alone");
    }
    if (!plan.not_storable.empty()) {
        say(console, listed("Not taken, as the legacy format cannot store ':' or ','", plan.not_storable));
    }
    if (!plan.without_password.empty()) {
        say(console, listed("Not taken, as a vault in the legacy format keeps no entry without a password",
                            plan.without_password));
    }
}

void take_merge(OpenVault& vault, const CopyMerge& plan) {
    std::vector<Database::Entry> entries;
    entries.reserve(plan.added.size() + plan.changed.size());
    for (const auto* taken : {&plan.added, &plan.changed}) {
        for (const CopiedEntry& entry : *taken) {
            entries.push_back({entry.key, entry.password, entry.details});
        }
    }
    std::sort(entries.begin(), entries.end(),
              [](const Database::Entry& left, const Database::Entry& right) { return left.key < right.key; });
    vault.table.import(entries);
    // Each deletion keeps the time it was made in the other copy: a copy
    // merged later that changed the entry after that keeps its change.
    for (const auto& [key, when] : plan.deleted) {
        vault.table.erase(key, keeps_details(vault) ? when : 0);
    }
    if (keeps_details(vault)) {
        vault.table.join_deletions(plan.deletions);
    }
}

}  // namespace

Step run_merge(Console& console, OpenVault& vault) {
    const std::optional<std::string> path = read_word(console, "(Merge) Enter File Name: ", Asked::File);
    if (!path) {
        return Step::Continue;
    }
    if (!in_dialogue(console) && *path == "--conflicts") {
        return merge_conflict_copies(console, vault);
    }
    bool merged = false;
    return merge_copy(console, vault, *path, merged);
}

Step merge_copy(Console& console, OpenVault& vault, const std::string& path, bool& merged) {
    Database theirs;
    if (const std::optional<Step> ended = open_copy(console, vault, path, theirs)) {
        return *ended;
    }
    CopyMergeRules rules{keeps_details(vault), seconds_now(console.system)};
    CopyMerge plan = plan_copy_merge(vault.table.entries(), theirs, rules);
    if (plan.left_out.any() && may_hold_fields(console, vault)) {
        rules.keeps_details = true;
        plan = plan_copy_merge(vault.table.entries(), theirs, rules);
    }
    theirs.clear();
    if (!plan.takes_entries()) {
        say(console, "This vault holds every entry of " + path + " as it is or later" +
                         (plan.stay_deleted.empty() ? "" : ", or deleted it later") + "; nothing was merged");
        note_already_so(console);
        return Step::Continue;
    }
    say_summary(console, path, plan);
    const std::optional<std::string> answer = read_answer(console, "Merge them?: ");
    if (!answer || !is_yes(*answer)) {
        say(console, "Nothing was merged");
        return Step::Continue;
    }
    take_merge(vault, plan);
    merged = true;
    say(console, "Merged " + counted(plan.added.size() + plan.changed.size() + plan.deleted.size(), "entry", "entries"));
    return Step::Continue;
}

}  // namespace vardeko
