// git's merge driver for the vault file: git hands it the common base, our
// version and theirs as temporary files, and the vault's path in the
// working tree. The result is written over ours in one step, or not at
// all: git then marks the file conflicted and keeps ours as it was.

#include "console/commands/commands.h"

#include "console/commands/fields.h"
#include "console/commands/git_versions.h"
#include "console/commands/shared.h"
#include "console/password.h"
#include "vault/three_way_merge.h"

namespace vardeko {

namespace {

// Tries at the terminal before the file is left conflicted.
const int PASSWORD_TRIES = 3;

struct Versions {
    VaultVersion base;
    VaultVersion ours;
    VaultVersion theirs;
    // The base is empty or missing (the two branches added the file each
    // on its own), or did not open: the merge goes without one.
    bool no_base = false;
};

std::string side_name(const Versions& versions, const VaultVersion& version) {
    return &version == &versions.ours ? "this branch's version" : &version == &versions.theirs
                                                                     ? "the other branch's version"
                                                                     : "the common base";
}

Step not_merged(Console& console, const std::string& path, const std::string& why) {
    say(console, "vardeko could not merge " + path + ", which git marks conflicted, this branch's version kept: " +
                     why);
    return Step::NotMerged;
}

// Opens what `secret` opens of the versions not open yet; the ones left.
std::vector<VaultVersion*> open_with(const VaultSecret& secret, std::vector<VaultVersion*> unopened) {
    std::vector<VaultVersion*> left;
    for (VaultVersion* version : unopened) {
        if (!open_version(secret, *version)) {
            left.push_back(version);
        }
    }
    return left;
}

// The master password typed at the terminal, once it opens `side`; none
// when there is no terminal or the user gave up.
std::optional<Secret> typed_password(Console& console, const std::string& path, VaultVersion& side,
                                     bool& no_terminal) {
    const KeyboardHold hold(console);
    if (!hold.held()) {
        no_terminal = true;
        return std::nullopt;
    }
    say(console, "vardeko merges " + path + ": enter its master password (Enter alone leaves it conflicted)");
    for (int tried = 0; tried < PASSWORD_TRIES; ++tried) {
        PasswordEntry entry = enter_password_at(console, "Enter password: ", password_keys_for(side.sealed));
        if (entry.end == EntryEnd::NoTerminal) {
            no_terminal = true;
            return std::nullopt;
        }
        if (entry.end != EntryEnd::Typed || entry.password.empty()) {
            return std::nullopt;
        }
        if (open_version(VaultSecret{entry.password, {}}, side)) {
            return std::move(entry.password);
        }
        say(console, "Invalid password...");
        console.system.sleep_seconds(tried + 1);
    }
    return std::nullopt;
}

// The bytes of the merged vault: sealed when either side is (with that
// side's key and identity, a save later than both), else in the legacy
// format under the password.
Secret merged_bytes(const Versions& versions, const Database& merged, const Secret& password) {
    const VaultVersion* const sealed = versions.ours.sealed     ? &versions.ours
                                       : versions.theirs.sealed ? &versions.theirs
                                                                : nullptr;
    if (sealed == nullptr) {
        return seal_database_if_storable(password, merged);
    }
    SealedStamp stamp = sealed->stamp;
    stamp.vault_id = stamp.vault_id.size() == VAULT_ID_SIZE ? stamp.vault_id : new_vault_id();
    stamp.generation = std::max(versions.ours.stamp.generation, versions.theirs.stamp.generation) + 1;
    return seal_sealed(sealed->key, merged, stamp);
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    }
    return text;
}

void report(Console& console, const std::string& path, const ThreeWayMerge& merge) {
    std::vector<std::string> taken;
    for (const TakenKey& key : merge.taken) {
        taken.push_back(key.key + (key.how == Took::New       ? " (new)"
                                   : key.how == Took::Changed ? " (changed)"
                                                              : " (deleted)"));
    }
    say(console, "vardeko merged " + path + (taken.empty() ? "" : ", taking from the other branch " + joined(taken)));
    for (const std::string& key : merge.combined) {
        say(console, "  " + key + ": the fields each branch changed are both kept");
    }
    for (const BothChanged& both : merge.both_changed) {
        const std::string winner = both.theirs_won ? "the other branch's" : "this branch's";
        if (both.fields.empty()) {
            say(console, "  " + both.key + ": deleted on one branch and changed on the other; " +
                             (both.deleted ? "the deletion, the later, stands" : "the change is kept"));
        } else {
            say(console, "  " + both.key + ": both branches changed " + joined(both.fields) + "; " + winner +
                             ", the later, is kept, the other's in the entry's history");
        }
    }
}

}  // namespace

Step run_git_merge(Console& console, OpenVault&) {
    std::optional<std::string> paths[4];
    for (std::optional<std::string>& path : paths) {
        path = read_word(console, "", Asked::File);
        if (!path) {
            return Step::Refused;
        }
    }
    const std::string& vault_path = *paths[3];
    Versions versions{read_version(console, *paths[0]), read_version(console, *paths[1]),
                      read_version(console, *paths[2])};
    for (const VaultVersion* version : {&versions.ours, &versions.theirs}) {
        if (version->file.state != FileState::Read) {
            return not_merged(console, vault_path,
                              side_name(versions, *version) + " cannot be read: " + version->file.result.problem);
        }
    }
    // git gives an empty file for a base neither branch had.
    versions.no_base = versions.base.file.state != FileState::Read;
    std::vector<VaultVersion*> unopened{&versions.ours, &versions.theirs};
    if (!versions.no_base) {
        unopened.push_back(&versions.base);
    }
    Secret password;
    bool from_session = false;
    if (const std::optional<VaultSecret> held = session_secret(console, vault_path)) {
        unopened = open_with(*held, unopened);
        password = held->password;
        from_session = true;
    }
    // What the session holds does not open a side (a version under another
    // salt, a legacy side of a sealed vault), or there is no session: the
    // master password is asked, once it opens that side.
    if (!unopened.empty() && unopened.front() != &versions.base && password.empty()) {
        // The sides come before the base.
        VaultVersion& check = *unopened.front();
        bool no_terminal = false;
        std::optional<Secret> typed = typed_password(console, vault_path, check, no_terminal);
        if (!typed && no_terminal && from_session) {
            // Unlocking again would not help: that side is under another
            // salt or master password, or in the other format.
            return not_merged(console, vault_path,
                              side_name(versions, check) +
                                  " does not open with the key the vault's session holds, and there is no terminal "
                                  "to ask its master password on; run git checkout -m -- " +
                                  vault_path + " at a terminal, or merge it with vardeko merge FILE");
        }
        if (!typed) {
            return not_merged(console, vault_path,
                              no_terminal ? "no session holds the vault and there is no terminal to ask its master "
                                            "password on; run vardeko unlock in the working tree, then git checkout "
                                            "-m -- " +
                                                vault_path + " merges it again (git add it then)"
                                          : std::string("no master password that opens it was given"));
        }
        password = std::move(*typed);
        unopened.erase(std::find(unopened.begin(), unopened.end(), &check));
        unopened = open_with(VaultSecret{password, {}}, unopened);
    }
    for (const VaultVersion* version : unopened) {
        if (version == &versions.base) {
            say(console, "The common base of " + vault_path +
                             " does not open with its master password; it is merged as if there were none, so an "
                             "entry deleted on one branch comes back");
            versions.no_base = true;
            continue;
        }
        return not_merged(console, vault_path,
                          side_name(versions, *version) + " does not open with " +
                              (password.empty() ? "the key its session holds" : "this master password") +
                              ": it is under another one, or not a vault; merge it with vardeko merge FILE");
    }
    const bool sealed = versions.ours.sealed || versions.theirs.sealed;
    const Database no_base;
    const ThreeWayMerge merge =
        merge_versions(versions.no_base ? no_base : versions.base.table, versions.ours.table, versions.theirs.table,
                       sealed, seconds_now(console.system));
    if (!merge.undecided.empty()) {
        return not_merged(console, vault_path,
                          "both branches changed the password of " + joined(merge.undecided) +
                              ", and the legacy format keeps no times to tell the later by; seal the vault to have "
                              "vardeko decide such merges");
    }
    if (!sealed && password.empty()) {
        return not_merged(console, vault_path, "no master password to write the legacy format under");
    }
    const Secret bytes = merged_bytes(versions, merge.merged, password);
    if (bytes.empty()) {
        return not_merged(console, vault_path,
                          "the legacy format cannot store ':' or ',' in a login key or password (" +
                              keys_legacy_cannot_store(merge.merged) + ")");
    }
    FileIdentity written;
    if (const Result replaced =
            console.system.replace_file(versions.ours.file.path, bytes, versions.ours.file.identity, written);
        !replaced.ok()) {
        return not_merged(console, vault_path, "the merge could not be written: " + replaced.problem);
    }
    report(console, vault_path, merge);
    return Step::Continue;
}

}  // namespace vardeko
