/*
 * Turns what was found at the vault's path and what the run knows into a SavePlan, and words the
 * report of a merge. plan_save has decide choose the step, going from the file's state to its
 * stamp, then to how it opened, and last to its vault identity and save count; the first case that
 * fits settles it. A write or merge that seals then gets its stamp from next_sealed_stamp.
 * merge_report stands apart and needs the table as it is after the merge.
 */
#include "console/commands/save_plan.h"

#include <algorithm>

namespace vardeko {

namespace {

// Leaves sealed_stamp unset: an Ask writes nothing, and the save plans afresh after the answer.
SavePlan ask(std::string found, bool offer_password, bool seal) {
    SavePlan plan;
    plan.step = SaveStep::Ask;
    plan.found = std::move(found);
    plan.offer_password = offer_password;
    plan.seal = seal;
    return plan;
}

const char* how_taken(Took how) {
    switch (how) {
    case Took::New:
        return "new";
    case Took::Changed:
        return "changed";
    case Took::Deleted:
        return "deleted";
    }
    return "";
}

// The order of the tests matters, since each one relies on those before it having returned.
SavePlan decide(const std::string& path, const SaveKnowledge& run, const FoundFile& found) {
    SavePlan plan;
    switch (found.state) {
    case FileState::Dangling:
    case FileState::Unreadable:
        plan.step = SaveStep::Fail;
        plan.failure = found.result;
        return plan;
    case FileState::TooLarge:
        // The run held the vault, so what fails is memory, now.
        plan.step = SaveStep::Fail;
        plan.failure = Result::failure(found.result.code, found.result.file,
                                       "not enough memory to read it again (" + found.result.problem +
                                           "); its entries are still here");
        return plan;
    // With no file there is nothing to lose or to keep sealed, so the default plan stands: Write,
    // in the run's own format.
    case FileState::Missing:
        return plan;
    case FileState::Read:
    case FileState::TooShort:
    case FileState::Unsupported:
    case FileState::Damaged:
        break;
    }
    // Whatever is done with a file that was sealed, it stays sealed.
    plan.seal = found.sealed && !run.sealing && !run.unsealed_here;
    // Must come before the questions below: a damaged file the user agreed to overwrite would
    // otherwise be asked about again on every round. If the file changes after the answer, its
    // stamp matches neither value and the question comes anew.
    if (found.stamp == run.known || found.stamp == run.agreed) {
        return plan;
    }
    const std::string changed = path + " was changed elsewhere and ";
    if (found.state == FileState::TooShort) {
        return ask(changed + "is too short to be a vault (" + found.result.problem + ")", false, plan.seal);
    }
    if (found.state == FileState::Damaged) {
        return ask(changed + "is damaged (" + found.result.problem + ")", false, plan.seal);
    }
    if (found.state == FileState::Unsupported) {
        return ask(changed + "is sealed in a way this vardeko cannot read (" + found.result.problem + ")", false,
                   plan.seal);
    }
    // A file with no opening result counts as one under an unknown password, so it leads to a
    // question and never to a merge.
    switch (found.opened.value_or(LoadResult::WrongPassword)) {
    case LoadResult::Loaded:
        // A sealed file says which vault it is and how many saves it has
        // seen: a restored backup or a synced older copy is not merged as
        // if it were news, nor is another vault's file.
        if (run.sealed_stamp && !run.sealed_stamp->vault_id.empty()) {
            if (!found.sealed_stamp || found.sealed_stamp->vault_id.empty()) {
                return ask(path + " holds this vault without the save count of the sealed file this run opened (an "
                                  "older copy, or another run unsealed it)",
                           false, plan.seal);
            }
            if (found.sealed_stamp->vault_id != run.sealed_stamp->vault_id) {
                return ask(path + " holds another vault than the one this run opened", false, plan.seal);
            }
            // Counts are compared only once the identities match, as the count of another vault
            // says nothing about this one.
            if (found.sealed_stamp->generation < run.sealed_stamp->generation) {
                return ask(path + " holds an older copy of this vault than the one this run opened", false,
                           plan.seal);
            }
            // Every save counts one on from the file it replaced, and this
            // run last saw the file at this count: other bytes with the same
            // count were saved from a copy of that file, beside it.
            if (found.sealed_stamp->generation == run.sealed_stamp->generation) {
                return ask(path + " holds a copy of this vault that was changed apart from the one this run opened, "
                                  "not a later save of it",
                           false, plan.seal);
            }
        }
        // For a run that knows the file at count 7, a file at 8 or more is merged, while one at 7
        // or 6 has led to a question above. A run without a sealed stamp, or with an empty
        // identity in it, merges whatever opened.
        plan.step = SaveStep::Merge;
        return plan;
    case LoadResult::Damaged:
        return ask(changed + "is damaged: its contents are not what vardeko sealed", false, plan.seal);
    // This case and Doubtful offer the password prompt, because another password may open the
    // file; for the damaged contents above it would not help.
    case LoadResult::WrongPassword:
        return ask(path + " was saved by another run under a master password this one does not know", true,
                   plan.seal);
    case LoadResult::Doubtful:
        return ask(changed +
                       "its entries do not read as a vault under this run's master password (it is damaged, or under "
                       "a master password that begins like it)",
                   true, plan.seal);
    }
    return plan;
}

}  // namespace

SavePlan plan_save(const std::string& path, const SaveKnowledge& run, const FoundFile& found) {
    SavePlan plan = decide(path, run, found);
    // The save hands over the seal key only when this stamp is set, so a sealed plan without one
    // would be written without the key. plan.seal covers a run that does not seal by itself but
    // found a sealed file.
    if ((plan.step == SaveStep::Write || plan.step == SaveStep::Merge) && (run.sealing || plan.seal)) {
        plan.sealed_stamp = next_sealed_stamp(run, found);
    }
    return plan;
}

SealedStamp next_sealed_stamp(const SaveKnowledge& run, const FoundFile& found) {
    SealedStamp next;
    std::uint64_t last = 0;
    // The run's stamp is looked at first, so its identity wins when both have one, while the count
    // is the larger of the two: 7 here and 9 in the file give 10.
    for (const std::optional<SealedStamp>& known : {run.sealed_stamp, found.sealed_stamp}) {
        if (known) {
            if (next.vault_id.empty()) {
                next.vault_id = known->vault_id;
            }
            last = std::max(last, known->generation);
        }
    }
    // Neither stamp brought an identity. Without any stamp, last is still 0 and the new vault
    // starts at count 1.
    if (next.vault_id.empty()) {
        next.vault_id = new_vault_id();
    }
    next.generation = last + 1;
    return next;
}

std::vector<std::string> merge_report(const std::string& path, const MergeResult& merged, const Database& mine) {
    std::vector<std::string> lines;
    if (!merged.taken.empty()) {
        std::string line = "Took from another save of " + path + ": ";
        // With 13 keys taken, ten are named and the line ends in " and 3 more".
        const std::size_t named = std::min(merged.taken.size(), KEYS_NAMED);
        for (std::size_t i = 0; i < named; ++i) {
            line += (i > 0 ? ", " : "") + merged.taken[i].key + " (" + how_taken(merged.taken[i].how) + ")";
        }
        if (merged.taken.size() > named) {
            line += " and " + std::to_string(merged.taken.size() - named) + " more";
        }
        lines.push_back(std::move(line));
    }
    for (const std::string& key : merged.both_changed) {
        // Stands when the merged table lacks the key: both runs changed it, and this run's change
        // was to delete it.
        std::string kept = "deletion stands";
        if (mine.contains(key)) {
            const auto fields = merged.fields_both_changed.find(key);
            // A key without a list of fields is reported as a whole, under the single name
            // "entry".
            const std::vector<std::string> names =
                fields == merged.fields_both_changed.end() ? std::vector<std::string>{"entry"} : fields->second;
            kept.clear();
            for (std::size_t i = 0; i < names.size(); ++i) {
                // Two names read "a and b", three read "a, b and c".
                kept += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
            }
            kept += names.size() == 1 ? " is kept" : " are kept";
        }
        lines.push_back("Key <" + key + "> was changed by another save of " + path + " too; this run's " + kept);
    }
    return lines;
}

}  // namespace vardeko
