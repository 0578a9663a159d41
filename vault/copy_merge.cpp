#include "vault/copy_merge.h"

#include <algorithm>
#include <optional>

#include "vault/entry_details.h"
#include "vault/legacy_format.h"
#include "vault/otp.h"

namespace vardeko {

namespace {

EntryDetails decoded(std::string_view details) {
    std::optional<EntryDetails> entry = details.empty() ? std::nullopt : decode_details(details);
    return entry ? std::move(*entry) : EntryDetails();
}

std::size_t fields_in(const EntryDetails& details) {
    std::size_t fields = details.custom.size();
    for (const Secret* field : {&details.username, &details.url, &details.notes, &details.group, &details.otp}) {
        fields += field->empty() ? 0 : 1;
    }
    return fields;
}

// A deletion counts against an entry changed in the same second: within
// one copy nothing is deleted before it exists, so the deletion came after.
bool deleted_since(const Deletions& deletions, std::string_view key, std::int64_t modified) {
    const auto deleted = deletions.find(key);
    return deleted != deletions.end() && deleted->second >= modified;
}

// Both histories, each earlier password once (at the latest time it was
// replaced), oldest first, the oldest dropped past HISTORY_KEPT.
void join_history(EntryDetails& winner, const EntryDetails& loser) {
    auto& history = winner.history;
    for (const EarlierPassword& earlier : loser.history) {
        const auto same = std::find_if(history.begin(), history.end(), [&earlier](const EarlierPassword& kept) {
            return kept.password == earlier.password;
        });
        if (same == history.end()) {
            history.push_back(earlier);
        } else {
            same->replaced_at = std::max(same->replaced_at, earlier.replaced_at);
        }
    }
    order_history(winner);
}

class Planner {
public:
    Planner(const Database& mine, const Database& theirs, const CopyMergeRules& rules)
        : mine_(mine), theirs_(theirs), rules_(rules) {}

    void only_theirs(const Database::Entry& there) {
        const EntryDetails details = decoded(there.details);
        if (deleted_since(mine_.deletions(), there.key, details.modified)) {
            plan_.stay_deleted.emplace_back(there.key);
            return;
        }
        if (!storable(there)) {
            return;
        }
        if (rules_.keeps_details) {
            plan_.added.push_back({std::string(there.key), Secret(there.password), Secret(there.details)});
        } else {
            plan_.fields_left_out += fields_in(details);
            plan_.added.push_back({std::string(there.key), Secret(there.password), Secret()});
        }
    }

    void only_mine(const Database::Entry& here) {
        const auto deleted = theirs_.deletions().find(here.key);
        if (deleted_since(theirs_.deletions(), here.key, decoded(here.details).modified)) {
            plan_.deleted.emplace_back(std::string(here.key), deleted->second);
        } else {
            plan_.kept.emplace_back(here.key);
        }
    }

    void both(const Database::Entry& here, const Database::Entry& there) {
        EntryDetails mine = decoded(here.details);
        EntryDetails other = decoded(there.details);
        // On equal times this side's entry stands: a copy merged each way
        // ends the same on both.
        const bool theirs_later = other.modified > mine.modified;
        const Database::Entry& winner_entry = theirs_later ? there : here;
        if (!rules_.keeps_details) {
            // The later entry's fields are lost whether or not its
            // password is: sealing would keep them.
            plan_.fields_left_out += theirs_later ? fields_in(other) : 0;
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
        const std::string_view lost = theirs_later ? here.password : there.password;
        join_history(winner, loser);
        winner.otp = counted_furthest(winner.otp, loser.otp);
        const bool in_history = std::any_of(winner.history.begin(), winner.history.end(),
                                            [lost](const EarlierPassword& earlier) { return earlier.password == lost; });
        if (lost != winner_entry.password && !in_history) {
            add_to_history(winner, lost, winner.modified != 0 ? winner.modified : rules_.now);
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
            const std::int64_t when = deletion.second;
            const auto here = mine_.deletions().find(key);
            const bool known = here != mine_.deletions().end() && here->second >= when;
            const bool stays = mine_.contains(key) && std::none_of(plan_.deleted.begin(), plan_.deleted.end(),
                                                                   [&key](const auto& gone) { return gone.first == key; });
            if (rules_.keeps_details && !known && !stays) {
                plan_.deletions.emplace(key, when);
            }
        }
        return std::move(plan_);
    }

private:
    const Database& mine_;
    const Database& theirs_;
    const CopyMergeRules& rules_;
    CopyMerge plan_;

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
