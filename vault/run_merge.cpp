#include "vault/run_merge.h"

#include <utility>

#include "vault/entry_merge.h"

namespace vardeko {

MergeResult merge_runs(Database& table, const Database& theirs, const Changes& changes, bool keep_lost_passwords) {
    MergeResult result;
    std::vector<Database::Entry> taken;
    // Entries both sides changed, merged field by field.
    std::vector<std::pair<std::string, MergedEntry>> combined;
    // Keys the other side deleted since the base: kept as places in the
    // table's own buffers, which the merge below does not move.
    std::vector<std::string_view> deleted;
    const auto state_of = [](const std::optional<Before>& before) {
        return before ? std::optional<EntryState>(EntryState{before->password, before->details}) : std::nullopt;
    };
    // Whether the other side's state of a key this run changed differs from
    // the base and from this run's: then both changed it.
    const auto note_both = [&](std::string_view key, const std::optional<Before>& before,
                               std::optional<EntryState> mine, std::optional<EntryState> theirs_now) {
        const std::optional<EntryState> base = state_of(before);
        if (theirs_now == base || theirs_now == mine) {
            return;
        }
        if (mine && theirs_now) {
            MergedEntry merged = merge_entry(base, *mine, *theirs_now, keep_lost_passwords);
            if (merged.conflict) {
                result.both_changed.emplace_back(key);
                result.fields_both_changed.emplace(std::string(key), merged.conflicts);
            }
            if (EntryState{merged.password, merged.details} != *mine) {
                combined.emplace_back(std::string(key), std::move(merged));
            }
            return;
        }
        result.both_changed.emplace_back(key);
    };
    const auto state = [](const Database::Entry& entry) { return EntryState{entry.password, entry.details}; };
    auto mine = table.begin();
    auto other = theirs.begin();
    while (mine != table.end() || other != theirs.end()) {
        const bool only_mine = other == theirs.end() || (mine != table.end() && (*mine).key < (*other).key);
        const bool only_theirs = mine == table.end() || (other != theirs.end() && (*other).key < (*mine).key);
        if (only_mine) {
            const Database::Entry entry = *mine++;
            const auto changed = changes.find(entry.key);
            if (changed == changes.end()) {
                deleted.push_back(entry.key);
                result.taken.push_back({std::string(entry.key), Took::Deleted});
            } else {
                note_both(entry.key, changed->second, state(entry), std::nullopt);
            }
            continue;
        }
        if (only_theirs) {
            const Database::Entry entry = *other;
            const auto changed = changes.find(entry.key);
            if (changed == changes.end()) {
                taken.push_back(*other);
                result.taken.push_back({std::string(entry.key), Took::New});
            } else {
                note_both(entry.key, changed->second, std::nullopt, state(entry));
            }
            ++other;
            continue;
        }
        const Database::Entry here = *mine++;
        const Database::Entry there = *other;
        const auto changed = changes.find(here.key);
        if (changed == changes.end()) {
            if (state(here) != state(there)) {
                taken.push_back(*other);
                result.taken.push_back({std::string(here.key), Took::Changed});
            }
        } else {
            note_both(here.key, changed->second, state(here), state(there));
        }
        ++other;
    }
    // Copied into one buffer of the table's own, so that repeated merges
    // hold only what they took, not every version of the other run's file.
    if (!taken.empty()) {
        table.set_all(taken);
    }
    for (const auto& [key, merged] : combined) {
        table.set(key, merged.password, merged.details);
    }
    table.erase_all(deleted);
    // What either side deleted, the later time where both did; never a
    // key the merged table holds.
    Deletions deletions = table.deletions();
    for (const auto& [key, when] : theirs.deletions()) {
        const auto here = deletions.find(key);
        if ((here == deletions.end() || here->second < when) && !table.contains(key)) {
            deletions.insert_or_assign(key, when);
        }
    }
    std::erase_if(deletions, [&table](const auto& deletion) { return table.contains(deletion.first); });
    table.set_deletions(std::move(deletions));
    return result;
}

}  // namespace vardeko
