// Writes the vault. When another run has saved the file since this one
// last read or wrote it, the two are merged against what this run read; a
// file this run cannot open is overwritten only when the user says so.
// A save reads as three steps: see what the file holds now (look_at_file),
// decide what to do with it (plan_save, save_plan.h, touching no file), and
// write (write); between the last two it may ask the user.

#include "console/commands/commands.h"

#include <memory>
#include <new>
#include <stdexcept>

#include "console/commands/save_plan.h"
#include "console/commands/shared.h"
#include "console/password.h"

namespace vardeko {

namespace {

const std::string NOT_OVERWRITTEN = "it was changed elsewhere and not overwritten";
const std::string NO_MEMORY = "not enough memory to save the vault; its entries are still here";

SaveResult failed(const Result& why) {
    SaveResult result;
    static_cast<Result&>(result) = why;
    return result;
}

SaveResult failed(const std::string& file, std::string problem) {
    return failed(Result::failure(Result::Code::Failed, file, std::move(problem)));
}

enum class Answer { TypedPassword, Overwrite, LeaveAlone };

// The entries of the file that overwriting it would drop: those this run
// does not hold with the same password.
std::size_t entries_lost(const Database& theirs, const Database& mine) {
    std::size_t lost = 0;
    for (const Database::Entry entry : theirs) {
        const std::optional<std::string_view> kept = mine.find(entry.key);
        lost += kept && *kept == entry.password ? 0 : 1;
    }
    return lost;
}

// Says what was found instead of a file to merge and asks what to do; on
// TypedPassword `file_password` holds the password that opens the file.
// `theirs`: the file's entries, when it opened.
Answer ask_about(Console& console, const SavePlan& plan, VaultFile& current, const Database* theirs,
                 const Database& mine, Secret& file_password) {
    say(console, plan.found);
    if (theirs != nullptr) {
        say(console, counted(entries_lost(*theirs, mine), "entry", "entries") + " of the file would be lost");
    }
    if (plan.offer_password) {
        say(console, "Answer p to type the master password it is under now and keep the entries of both runs, y to "
                     "overwrite it with what this run holds, anything else to leave it");
    }
    const std::optional<std::string> answer = read_answer(console, "Overwrite it?: ");
    if (answer && plan.offer_password && *answer == "p") {
        Database opened;
        PasswordEntry entry = ask_file_password(console, current, opened);
        file_password = entry.end == EntryEnd::Typed ? std::move(entry.password) : Secret();
        return file_password.empty() ? Answer::LeaveAlone : Answer::TypedPassword;
    }
    return answer && is_yes(*answer) ? Answer::Overwrite : Answer::LeaveAlone;
}

// Whether this run's own reset of the master password came after the
// other run wrote the file, so that it wins over the file's password.
bool reset_here_is_later(System& system, const OpenVault& vault, const VaultFile& current) {
    if (!vault.pending.reset_at) {
        return false;
    }
    FileTime written;
    return system.last_write_time(current.path, written).ok() && *vault.pending.reset_at > written;
}

// After a merge with a file whose password the user typed: this run takes
// that password on, unless its own reset is the later one. A sealed run
// takes the key the file opened with, or derives one for the password.
bool adopt_file_password(Console& console, OpenVault& vault, const VaultFile& current, Secret& file_password,
                         SealKey& file_key) {
    if (file_password.empty() || reset_here_is_later(console.system, vault, current)) {
        return true;
    }
    if (!vault.seal_key.empty()) {
        vault.seal_key = is_sealed(current.contents) ? std::move(file_key) : new_seal_key(file_password);
        if (vault.seal_key.empty()) {
            return false;
        }
    }
    vault.master_password = file_password;
    say(console, "This run now uses the master password that " + vault.path + " is under");
    return true;
}

// What the save knows of the run, for plan_save.
SaveKnowledge knowledge_of(OpenVault& vault, const std::optional<FileStamp>& agreed) {
    return SaveKnowledge{known_stamp(vault), agreed, !vault.seal_key.empty(),
                         vault.pending.format == ChosenFormat::Legacy, vault.known.sealed};
}

// The file at the vault's path as the save finds it.
struct FileNow {
    // Held from the look at the file to the end of the write, so that no
    // other save comes between them.
    std::unique_ptr<Lock> lock;
    VaultFile file;
    FoundFile found;
    // The file's entries and the key it opened with, when it was opened.
    Database theirs;
    SealKey key;
};

// The first step: what the file holds now, under the vault's lock. It is
// opened only when it is not the file this run knows, with the password the
// user typed for it or else the one this run knows it under: a sealed one
// costs a key derivation unless its salt is this run's.
Result look_at_file(Console& console, const OpenVault& vault, const SaveKnowledge& knowledge,
                    const Secret& file_password, FileNow& now) {
    if (const Result locked = console.system.lock(vault_file_path(vault.path, console.system), now.lock);
        !locked.ok()) {
        return locked;
    }
    now.file = load_database(vault.path, console.system);
    now.found = FoundFile{now.file.state, now.file.stamp, begins_like_sealed(now.file.contents), std::nullopt,
                          now.file.result, std::nullopt};
    if (now.file.state != FileState::Read || now.file.stamp == knowledge.known || now.file.stamp == knowledge.agreed) {
        return Result::success();
    }
    const Secret& known_under = vault.known.under.empty() ? vault.master_password : vault.known.under;
    now.key = vault.seal_key;
    SealedStamp stamp;
    const Opened opened =
        open_vault(file_password.empty() ? known_under : file_password, now.file, now.theirs, now.key, &stamp);
    // A record that calls the password wrong says the file is under
    // another master password, whatever its entries read as.
    now.found.opened = opened.record_refused ? LoadResult::WrongPassword : opened.result;
    if (now.found.sealed && now.found.opened == LoadResult::Loaded) {
        now.found.sealed_stamp = stamp;
    }
    return Result::success();
}

// Merging: takes in what the file holds, says what it took, and takes on
// the password the user typed for it. False when memory ran out.
bool take_in(Console& console, OpenVault& vault, FileNow& now, Secret& file_password) {
    const MergeResult merged = vault.table.merge(now.theirs, !vault.seal_key.empty());
    for (const std::string& line : merge_report(vault.path, merged, vault.table.entries())) {
        say(console, line);
    }
    return adopt_file_password(console, vault, now.file, file_password, now.key);
}

// The last step: writes the vault over the file found as the plan says,
// and on success the run knows the file as written.
SaveResult write(Console& console, OpenVault& vault, FileNow& now, const SavePlan& plan, Secret& file_password) {
    // Only the file this run last read or wrote, or one that reads as a
    // vault under a password this run knows, may lend its attributes.
    FileIdentity template_file = now.file.identity == vault.known.identity ? now.file.identity : FileIdentity{};
    if (plan.step == SaveStep::Merge) {
        if (!take_in(console, vault, now, file_password)) {
            return failed(vault.path, NO_MEMORY);
        }
        template_file = now.file.identity;
    }
    if (plan.seal) {
        vault.seal_key = new_seal_key(vault.master_password);
        if (vault.seal_key.empty()) {
            return failed(vault.path, NO_MEMORY);
        }
        say(console, vault.path + " was sealed by another run; it is saved sealed");
    }
    // Only compared, never written back: let go of it before the sealed
    // copy is made, so that a save holds one copy of the vault, not two.
    now.file.contents = Secret();
    now.theirs.clear();
    const SealedStamp* const stamp = plan.sealed_stamp ? &*plan.sealed_stamp : nullptr;
    const SaveResult saved = save_database(now.file.path, vault.master_password, vault.table.entries(), template_file,
                                           console.system, stamp != nullptr ? &vault.seal_key : nullptr, stamp);
    if (saved.ok()) {
        know_file(vault, saved.stamp, saved.identity, plan.sealed_stamp, false);
    }
    return saved;
}

// The file this run opened doubtful is replaced only after a yes.
bool may_replace(Console& console, const OpenVault& vault) {
    if (!vault.known.doubtful) {
        return true;
    }
    say(console, vault.path + " was opened although its entries did not read as a vault");
    const std::optional<std::string> answer = read_answer(console, "Replace it with what this run holds?: ");
    return answer && is_yes(*answer);
}

// Sees what the file holds, lets plan_save decide, and writes; a question
// about the file is asked without the lock, and the file is seen afresh
// after the answer.
SaveResult save(Console& console, OpenVault& vault) {
    if (!may_replace(console, vault)) {
        return failed(vault.path,
                      "its entries did not read as a vault when this run opened it, and it was left as it is");
    }
    // A version of the file the user agreed to overwrite.
    std::optional<FileStamp> agreed;
    // The password the file is under now, when the user typed it.
    Secret file_password;
    for (;;) {
        const SaveKnowledge knowledge = knowledge_of(vault, agreed);
        FileNow now;
        if (const Result seen = look_at_file(console, vault, knowledge, file_password, now); !seen.ok()) {
            return failed(seen);
        }
        const SavePlan plan = plan_save(vault.path, knowledge, now.found);
        switch (plan.step) {
        case SaveStep::Fail:
            return failed(plan.failure);
        case SaveStep::Write:
        case SaveStep::Merge:
            return write(console, vault, now, plan, file_password);
        case SaveStep::Ask:
            // No lock while a person thinks: other saves go on meanwhile.
            now.lock.reset();
            switch (ask_about(console, plan, now.file, now.found.opened == LoadResult::Loaded ? &now.theirs : nullptr,
                              vault.table.entries(), file_password)) {
            case Answer::TypedPassword:
                continue;
            case Answer::Overwrite:
                agreed = now.file.stamp;
                continue;
            case Answer::LeaveAlone:
                return failed(vault.path, NOT_OVERWRITTEN);
            }
            break;
        }
    }
}

}  // namespace

SaveResult save_vault(Console& console, OpenVault& vault) {
    // Running out of memory while merging, sealing or writing fails this
    // save, not the run: the table is as it was and the file untouched.
    try {
        return save(console, vault);
    } catch (const std::bad_alloc&) {
        return failed(vault.path, NO_MEMORY);
    } catch (const std::length_error&) {
        return failed(vault.path, NO_MEMORY);
    }
}

Step run_save(Console& console, OpenVault& vault) {
    const SaveResult saved = save_vault(console, vault);
    report_save(console, vault, saved);
    if (saved.ok()) {
        offer_to_remove_merged_copies(console, vault);
    }
    return Step::Continue;
}

void report_save(Console& console, const OpenVault& vault, const SaveResult& result) {
    say(console, std::string("Save successful: ") + (result.ok() ? "true" : "false"));
    if (!result.ok()) {
        say(console, "Could not save " + vault.path + ": " + result.problem);
    } else if (!result.check_problem.empty()) {
        say(console, "Saved, but " + result.check_problem);
    }
}

}  // namespace vardeko
