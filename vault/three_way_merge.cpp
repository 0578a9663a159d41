/*
 * Merges two versions of a table against their common base. changes_since compares ours with the
 * base, so that ours can go through merge_runs like a run with pending changes. merge_versions
 * then takes the keys merge_runs reports as changed on both sides, weighs modification and
 * deletion times, and amends the merged table with the winner. A last pass over the finished table
 * finds the entries that equal neither side.
 */
#include "vault/three_way_merge.h"

#include <algorithm>
#include <optional>

#include "vault/entry_details.h"
#include "vault/entry_merge.h"

namespace vardeko {

namespace {

// What ours changed since the base, as a run's pending changes: each key
// whose state differs, with its state at the base.
Changes changes_since(const Database& base, const Database& ours) {
    // Walks both tables in step, which relies on each iterating in ascending key order. With keys
    // a, b at the base and b, c in ours, a is logged with its old state as deleted, an unchanged b
    // is skipped, and c is logged with none as added.
    Changes changes;
    const auto before = [](const Database::Entry& entry) {
        return std::optional<Before>(Before{Secret(entry.password), Secret(entry.details)});
    };
    auto at_base = base.begin();
    auto here = ours.begin();
    while (at_base != base.end() || here != ours.end()) {
        if (here == ours.end() || (at_base != base.end() && (*at_base).key < (*here).key)) {
            changes.emplace(Secret((*at_base).key), before(*at_base));
            ++at_base;
        } else if (at_base == base.end() || (*here).key < (*at_base).key) {
            changes.emplace(Secret((*here).key), std::nullopt);
            ++here;
        } else {
            if (*at_base != *here) {
                changes.emplace(Secret((*here).key), before(*at_base));
            }
            ++at_base;
            ++here;
        }
    }
    return changes;
}

// None when the side holds no time for the key; its deletion then loses to the other side's
// change.
std::optional<std::int64_t> deleted_at(const Database& side, std::string_view key) {
    const auto found = side.deletions().find(std::string(key));
    return found == side.deletions().end() ? std::nullopt : std::optional<std::int64_t>(found->second);
}

}  // namespace

ThreeWayMerge merge_versions(const Database& base, const Database& ours, const Database& theirs, bool keeps_details,
                             std::int64_t now) {
    ThreeWayMerge result;
    result.merged = ours;
    const MergeResult runs = merge_runs(result.merged, theirs, changes_since(base, ours), keeps_details);
    result.taken = runs.taken;
    const auto modified = [now](const Database::Entry& entry) { return merged_side(entry.details, now).modified; };
    for (const std::string& key : runs.both_changed) {
        BothChanged both{key, {}, false, false};
        // Both are read from the inputs, since merge_runs has already worked on the merged table.
        const std::optional<Database::Entry> here = ours.find_entry(key);
        const std::optional<Database::Entry> there = theirs.find_entry(key);
        if (here && there) {
            const auto fields = runs.fields_both_changed.find(key);
            both.fields = fields == runs.fields_both_changed.end() ? std::vector<std::string>{} : fields->second;
            if (!keeps_details) {
                // Only the password can differ, and one of the two would
                // be lost without a word.
                result.undecided.push_back(key);
                // Leaves the key in undecided alone, out of both_changed.
                continue;
            }
            // On equal times ours stands, as git's own merges favour it.
            const bool theirs_later = modified(*there) > modified(*here);
            const Database::Entry& winner = theirs_later ? *there : *here;
            const Database::Entry& loser = theirs_later ? *here : *there;
            const std::optional<Database::Entry> at_base = base.find_entry(key);
            // None when both sides added the key, each on its own: there is no earlier state to
            // merge from.
            const std::optional<EntryState> before =
                at_base ? std::optional<EntryState>(EntryState{at_base->password, at_base->details}) : std::nullopt;
            // What lost goes into the history with its entry.
            const MergedEntry merged = merge_entry(before, EntryState{winner.password, winner.details},
                                                   EntryState{loser.password, loser.details}, true);
            result.merged.set(key, merged.password, merged.details);
            both.theirs_won = theirs_later;
        } else if (there) {
            // Deleted here, changed there: the change stands unless the
            // deletion is known to be the later.
            const std::optional<std::int64_t> deleted = deleted_at(ours, key);
            // A tie goes to the deletion: with the deletion at 500, a change at 500 stays out and
            // one at 501 comes back. The merged table started as ours, which lacks the key, so
            // nothing is erased here.
            if (keeps_details && deleted && *deleted >= modified(*there)) {
                both.deleted = true;
            } else {
                result.merged.set(key, there->password, there->details);
                both.theirs_won = true;
            }
        } else if (here) {
            const std::optional<std::int64_t> deleted = deleted_at(theirs, key);
            // A tie goes to the deletion here too. The merged table holds our entry, so it has to
            // be erased and their deletion time carried over; otherwise our entry stands and both
            // flags stay false.
            if (keeps_details && deleted && *deleted >= modified(*here)) {
                result.merged.erase(key);
                result.merged.note_deleted(key, *deleted);
                both.theirs_won = true;
                both.deleted = true;
            }
        }
        result.both_changed.push_back(std::move(both));
    }
    for (const Database::Entry entry : result.merged) {
        const bool decided = std::any_of(result.both_changed.begin(), result.both_changed.end(),
                                         [&entry](const BothChanged& both) { return both.key == entry.key; });
        // A side that lacks the key counts as different too. An entry only one side changed equals
        // that side and is passed over.
        if (!decided && ours.find_entry(entry.key) != entry && theirs.find_entry(entry.key) != entry) {
            result.combined.emplace_back(entry.key);
        }
    }
    return result;
}

}  // namespace vardeko
