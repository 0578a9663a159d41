#include "vault/copy_merge.h"

#include <algorithm>
#include <optional>

#include "vault/entry_details.h"
#include "vault/legacy_format.h"
#include "vault/otp.h"

namespace vardeko {

namespace {

// A deletion counts against an entry changed in the same second: within
// one copy nothing is deleted before it exists, so the deletion came after.
bool deleted_since(std::optional<std::int64_t> deleted, std::int64_t modified) {
    return deleted && *deleted >= modified;
}

class Planner {
public:
    Planner(const Database& mine, const Database& theirs, const CopyMergeRules& rules)
        : mine_(mine), theirs_(theirs), rules_(rules) {}

    void only_theirs(const Database::Entry& there) {
        bool changed_as_read = false;
        const EntryDetails details = theirs_side(there, changed_as_read);
        if (deleted_since(believed_deletion(mine_.deletions(), there.key), details.modified)) {
            plan_.stay_deleted.emplace_back(there.key);
            return;
        }
        if (!storable(there)) {
            return;
        }
        if (rules_.keeps_details) {
            plan_.added.push_back({std::string(there.key), Secret(there.password),
                                   changed_as_read ? encode_details(details) : Secret(there.details)});
        } else {
            plan_.fields_left_out += fields_held(details);
            plan_.added.push_back({std::string(there.key), Secret(there.password), Secret()});
        }
    }

    void only_mine(const Database::Entry& here) {
        const std::optional<std::int64_t> deleted = their_deletion(here.key);
        if (deleted_since(deleted, mine_side(here).modified)) {
            plan_.deleted.emplace_back(std::string(here.key), *deleted);
        } else {
            plan_.kept.emplace_back(here.key);
        }
    }

    void both(const Database::Entry& here, const Database::Entry& there) {
        EntryDetails mine = mine_side(here);
        bool changed_as_read = false;
        EntryDetails other = theirs_side(there, changed_as_read);
        // On equal times this side's entry stands: a copy merged each way
        // ends the same on both.
        const bool theirs_later = other.modified > mine.modified;
        const Database::Entry& winner_entry = theirs_later ? there : here;
        if (!rules_.keeps_details) {
            // The later entry's fields are lost whether or not its
            // password is: sealing would keep them.
            plan_.fields_left_out += theirs_later ? fields_held(other) : 0;
            if (winner_entry.password == here.password || !storable(there)) {
                plan_.kept.emplace_back(here.key);
                return;
            }
            plan_.changed.push_back({std::string(here.key), Secret(there.password), Secret()});
            return;
        }
        if (here.password == there.password && mine == other) {
            plan_.kept.emplace_back(here.key);
            return;
        }
        EntryDetails& winner = theirs_later ? other : mine;
        const EntryDetails& loser = theirs_later ? mine : other;
        // The password that lost is the earlier password of its side.
        const std::string_view lost = theirs_later ? here.password : there.password;
        EarlierVersions mine_earlier = mine.history;
        EarlierVersions theirs_earlier = other.history;
        if (!lost.empty() && lost != winner_entry.password && !holds_password(mine_earlier, lost) &&
            !holds_password(theirs_earlier, lost)) {
            (theirs_later ? mine_earlier : theirs_earlier)
                .push_back({Secret(lost), winner.modified != 0 ? winner.modified : rules_.now, loser});
        }
        winner.history = joined_history(mine_earlier, theirs_earlier, true);
        for (const FieldRow& row : STANDARD_FIELDS) {
            if (row.merge == FieldMerge::CounterFurthest) {
                winner.*row.value = counted_furthest(winner.*row.value, loser.*row.value);
            }
        }
        Secret details = encode_details(winner);
        if (winner_entry.password == here.password && details == here.details) {
            plan_.kept.emplace_back(here.key);
            return;
        }
        plan_.changed.push_back({std::string(here.key), Secret(winner_entry.password), std::move(details)});
    }

    CopyMerge finish() {
        // Named, not bound: clang 14 cannot capture a structured binding.
        for (const auto& deletion : theirs_.deletions()) {
            const std::string& key = deletion.first;
            const std::int64_t when = *their_deletion(key);
            const auto here = mine_.deletions().find(key);
            const bool known = here != mine_.deletions().end() && here->second >= when;
            const bool stays = mine_.contains(key) && std::none_of(plan_.deleted.begin(), plan_.deleted.end(),
                                                                   [&key](const auto& gone) { return gone.first == key; });
            if (rules_.keeps_details && !known && !stays) {
                plan_.deletions.emplace(key, when);
            }
        }
        // With the entries, the keys whose deletion was not believed, each
        // once (a deletion is looked at more than once), in key order.
        for (const std::string& key : doubted_deletions_) {
            plan_.times_not_believed.push_back(key);
        }
        std::sort(plan_.times_not_believed.begin(), plan_.times_not_believed.end());
        plan_.times_not_believed.erase(std::unique(plan_.times_not_believed.begin(), plan_.times_not_believed.end()),
                                       plan_.times_not_believed.end());
        return std::move(plan_);
    }

private:
    const Database& mine_;
    const Database& theirs_;
    const CopyMergeRules& rules_;
    CopyMerge plan_;
    std::vector<std::string> doubted_deletions_;

    // The other copy's details, its times later than now counted as now
    // and fields named like the standard ones renamed: `changed`, and the
    // entry named for the user.
    EntryDetails theirs_side(const Database::Entry& there, bool& changed) {
        bool doubted = false;
        std::vector<std::string> renamed;
        EntryDetails details = merged_side(there.details, rules_.now, &doubted, &renamed);
        if (doubted) {
            plan_.times_not_believed.emplace_back(there.key);
        }
        for (const std::string& field : renamed) {
            plan_.renamed_fields.push_back(std::string(there.key) + ": " + field);
        }
        changed = doubted || !renamed.empty();
        return details;
    }

    static std::optional<std::int64_t> deletion_in(const Deletions& deletions, std::string_view key) {
        const auto deleted = deletions.find(key);
        return deleted == deletions.end() ? std::nullopt : std::optional<std::int64_t>(deleted->second);
    }

    // This vault's details, its times later than now (a merge before
    // they were doubted let them in) counted as now, and named.
    EntryDetails mine_side(const Database::Entry& here) {
        bool doubted = false;
        EntryDetails details = merged_side(here.details, rules_.now, &doubted);
        if (doubted) {
            plan_.times_not_believed.emplace_back(here.key);
        }
        return details;
    }

    std::optional<std::int64_t> their_deletion(std::string_view key) {
        return believed_deletion(theirs_.deletions(), key);
    }

    // When `deletions` say `key` was deleted: a time later than now counts
    // as now, or it would win every later merge.
    std::optional<std::int64_t> believed_deletion(const Deletions& deletions, std::string_view key) {
        std::optional<std::int64_t> when = deletion_in(deletions, key);
        if (when && *when > rules_.now + CLOCK_ALLOWANCE) {
            when = rules_.now;
            doubted_deletions_.emplace_back(key);
        }
        return when;
    }

    bool storable(const Database::Entry& there) {
        if (rules_.keeps_details || (!holds_separator(there.key) && !holds_separator(there.password))) {
            return true;
        }
        plan_.not_storable.emplace_back(there.key);
        return false;
    }
};

}  // namespace

CopyMerge plan_copy_merge(const Database& mine, const Database& theirs, const CopyMergeRules& rules) {
    Planner planner(mine, theirs, rules);
    auto here = mine.begin();
    auto there = theirs.begin();
    while (here != mine.end() || there != theirs.end()) {
        if (there == theirs.end() || (here != mine.end() && (*here).key < (*there).key)) {
            planner.only_mine(*here++);
        } else if (here == mine.end() || (*there).key < (*here).key) {
            planner.only_theirs(*there++);
        } else {
            planner.both(*here++, *there++);
        }
    }
    return planner.finish();
}

}  // namespace vardeko
