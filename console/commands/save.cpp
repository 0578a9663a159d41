// Writes the vault. When another run has saved the file since this one
// last read or wrote it, the two are merged against what this run read; a
// file this run cannot open is overwritten only when the user says so.
// What to do with the file found is plan_save's decision (save_plan.h);
// this file reads, asks and writes around it.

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

// Asks for the master password that the file at `current` is under now,
// until one opens it as a vault. Empty when the user backs out.
Secret ask_file_password(Console& console, VaultFile& current) {
    int wrong_passwords = 0;
    for (;;) {
        PasswordEntry entry = read_password(console, false);
        if (entry.end != EntryEnd::Typed) {
            return Secret();
        }
        Database probe;
        SealKey key;
        VaultFile copy = current;
        if (open_vault(entry.password, copy, probe, key) == LoadResult::Loaded) {
            return std::move(entry.password);
        }
        say(console, "Invalid password...");
        ++wrong_passwords;
        console.system.sleep_seconds(wrong_passwords);
    }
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
        file_password = ask_file_password(console, current);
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

SaveResult save(Console& console, OpenVault& vault) {
    if (vault.known.doubtful) {
        say(console, vault.path + " was opened although its entries did not read as a vault");
        const std::optional<std::string> answer = read_answer(console, "Replace it with what this run holds?: ");
        if (!answer || !is_yes(*answer)) {
            return failed(vault.path,
                          "its entries did not read as a vault when this run opened it, and it was left as it is");
        }
    }
    SaveKnowledge knowledge{vault.known.stamp, std::nullopt, false, false, vault.known.sealed};
    // The password the file is under now, when the user typed it.
    Secret file_password;
    for (;;) {
        std::unique_ptr<Lock> lock;
        const std::string lock_path = lock_path_of(vault_file_path(vault.path, console.system));
        if (const Result locked = console.system.lock(lock_path, lock); !locked.ok()) {
            return failed(locked);
        }
        VaultFile current = load_database(vault.path, console.system);
        FoundFile found{current.state, current.stamp, begins_like_sealed(current.contents),
                        std::nullopt, current.result, std::nullopt};
        knowledge.sealing = !vault.seal_key.empty();
        knowledge.unsealed_here = vault.pending.format == ChosenFormat::Legacy;
        // Opened only when it is not the file this run knows: a sealed one
        // costs a key derivation unless its salt is this run's.
        SealKey file_key = vault.seal_key;
        Database theirs;
        if (current.state == FileState::Read && current.stamp != vault.known.stamp && current.stamp != knowledge.agreed) {
            const Secret& known_under = vault.known.under.empty() ? vault.master_password : vault.known.under;
            SealedStamp stamp;
            found.opened =
                open_vault(file_password.empty() ? known_under : file_password, current, theirs, file_key, &stamp);
            if (found.sealed && found.opened == LoadResult::Loaded) {
                found.sealed_stamp = stamp;
            }
        }
        const SavePlan plan = plan_save(vault.path, knowledge, found);
        // Only the file this run last read or wrote, or one that reads as a
        // vault under a password this run knows, may lend its attributes.
        FileIdentity template_file = current.identity == vault.known.identity ? current.identity : FileIdentity{};
        switch (plan.step) {
        case SaveStep::Fail:
            return failed(plan.failure);
        case SaveStep::Ask:
            // No lock while a person thinks: other saves go on meanwhile,
            // and the file is looked at afresh after the answer.
            lock.reset();
            switch (ask_about(console, plan, current, found.opened == LoadResult::Loaded ? &theirs : nullptr,
                              vault.table.entries(), file_password)) {
            case Answer::TypedPassword:
                continue;
            case Answer::Overwrite:
                knowledge.agreed = current.stamp;
                continue;
            case Answer::LeaveAlone:
                return failed(vault.path, NOT_OVERWRITTEN);
            }
            break;
        case SaveStep::Merge: {
            const MergeResult merged = vault.table.merge(theirs);
            for (const std::string& line : merge_report(vault.path, merged, vault.table.entries())) {
                say(console, line);
            }
            template_file = current.identity;
            if (!adopt_file_password(console, vault, current, file_password, file_key)) {
                return failed(vault.path, NO_MEMORY);
            }
            break;
        }
        case SaveStep::Write:
            break;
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
        current.contents = Secret();
        theirs.clear();
        const bool sealing = !vault.seal_key.empty();
        const SealedStamp stamp = sealing ? next_sealed_stamp(knowledge, found) : SealedStamp{};
        const SaveResult saved = save_database(current.path, vault.master_password, vault.table.entries(), template_file,
                                               console.system, sealing ? &vault.seal_key : nullptr, &stamp);
        if (saved.ok()) {
            know_file(vault, saved.stamp, saved.identity,
                      sealing ? std::optional<SealedStamp>(stamp) : std::nullopt, false);
        }
        return saved;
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
    report_save(console, vault, save_vault(console, vault));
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
