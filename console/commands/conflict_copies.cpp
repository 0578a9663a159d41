// The conflict copies that sync clients leave beside the vault: found at
// the start of every run with one listing of its folder, offered to merge
// in the dialogue, named by one-shot commands, and after a save that took
// one in, offered to be removed, since the client would sync it on.

#include "console/commands/commands.h"

#include <algorithm>

#include "console/commands/fields.h"
#include "console/visible_text.h"
#include "vault/copy_merge.h"
#include "vault/conflict_copies.h"
#include "vault/sealed_format.h"
#include "vault/vault_file.h"

namespace vardeko {

namespace {

// Whether the file at `path` is a copy of this vault that holds something
// the vault does not: the same sealed vault by the identity its header
// names, or a legacy file that opens under this run's master password.
// Anything else beside it is none of vardeko's; a copy already merged, or
// a backup the user keeps there, is no news.
bool is_copy_with_news(Console& console, const OpenVault& vault, const std::string& path) {
    VaultFile file = load_database(path, console.system);
    if (file.state != FileState::Read) {
        return false;
    }
    const bool sealed = is_sealed(file.contents);
    if (sealed) {
        const std::string claimed = claimed_vault_id(file.contents);
        if (claimed.empty() || !vault.known.sealed || claimed != vault.known.sealed->vault_id) {
            return false;
        }
    } else if (vault.master_password.empty()) {
        return false;
    }
    // A copy that kept this vault's salt opens with this run's key at once.
    Database theirs;
    SealKey key = vault.seal_key;
    if (open_vault(vault.master_password, file, theirs, key).result != LoadResult::Loaded) {
        // Sealed under a master password this run does not hold (a session
        // holds only the key): merge asks for it.
        return sealed;
    }
    const CopyMergeRules rules{keeps_details(vault), seconds_now(console.system)};
    return plan_copy_merge(vault.table.entries(), theirs, rules).takes_entries();
}

}  // namespace

std::vector<std::string> conflict_copies(Console& console, const OpenVault& vault) {
    // A vault kept through a link lives where the link leads, and so do the
    // copies the sync client made of it.
    const std::filesystem::path file = file_path(vault_file_path(vault.path, console.system));
    const std::filesystem::path folder = file.parent_path();
    std::vector<DirectoryEntry> listing;
    if (!console.system.list_directory(folder.empty() ? "." : file_name_text(folder), listing).ok()) {
        return {};
    }
    std::vector<std::string> copies;
    for (const std::string& name : conflict_copy_candidates(file_name_text(file.filename()), listing)) {
        const std::string path = file_name_text(folder / file_path(name));
        if (is_copy_with_news(console, vault, path)) {
            copies.push_back(path);
        }
    }
    std::sort(copies.begin(), copies.end());
    return copies;
}

void offer_conflict_copies(Console& console, OpenVault& vault) {
    for (const std::string& path : conflict_copies(console, vault)) {
        say(console, "A sync client left a conflict copy of this vault beside it: " + visible_text(path));
        bool merged = false;
        merge_copy(console, vault, path, merged);
        if (merged) {
            vault.merged_copies.push_back(path);
        }
    }
}

void name_conflict_copies(Console& console, const OpenVault& vault) {
    const std::vector<std::string> copies = conflict_copies(console, vault);
    if (copies.empty()) {
        return;
    }
    std::string names;
    for (const std::string& path : copies) {
        names += (names.empty() ? "" : ", ") + visible_text(path);
    }
    say(console, std::string(copies.size() == 1 ? "A sync client left a conflict copy" : "Sync clients left conflict copies") +
                     " of this vault beside it: " + names + "; vardeko merge --conflicts merges " +
                     (copies.size() == 1 ? "it" : "them"));
}

Step merge_conflict_copies(Console& console, OpenVault& vault) {
    const std::vector<std::string> copies = conflict_copies(console, vault);
    if (copies.empty()) {
        say(console, "There is no conflict copy of this vault beside it");
        if (console.given != nullptr) {
            console.given->already_so = true;
        }
        return Step::Continue;
    }
    for (const std::string& path : copies) {
        say(console, "Conflict copy: " + visible_text(path));
        bool merged = false;
        if (const Step step = merge_copy(console, vault, path, merged); step != Step::Continue) {
            return step;
        }
        if (merged) {
            vault.merged_copies.push_back(path);
        }
    }
    return Step::Continue;
}

void offer_to_remove_merged_copies(Console& console, OpenVault& vault) {
    for (const std::string& path : vault.merged_copies) {
        say(console, visible_text(path) + " is merged into the vault and saved; left there, the sync client "
                                          "syncs it on to your other machines");
        const std::optional<std::string> answer = read_answer(console, "Remove the conflict copy?: ");
        if (!answer || !is_yes(*answer)) {
            say(console, "The conflict copy was kept");
            continue;
        }
        const Result removed = console.system.remove_file(path);
        say(console, removed.ok() ? "Removed " + visible_text(path)
                                  : "Could not remove " + visible_text(path) + ": " + visible_text(removed.problem));
    }
    vault.merged_copies.clear();
}

}  // namespace vardeko
