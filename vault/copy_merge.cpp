#include "vault/copy_merge.h"

#include <algorithm>
#include <optional>
#include <set>

#include "vault/entry_details.h"
#include "vault/field_times.h"
#include "vault/legacy_format.h"
#include "vault/otp.h"

namespace vardeko {

namespace {

// A deletion counts against an entry changed in the same second: within
// one copy nothing is deleted before it exists, so the deletion came after.
bool deleted_since(std::optional<std::int64_t> deleted, std::int64_t modified) {
    return deleted && *deleted >= modified;
}

std::int64_t earliest_known(std::int64_t left, std::int64_t right) {
    if (left == 0 || right == 0) {
        return std::max(left, right);
    }
    return std::min(left, right);
}

// What one side holds of each field, against the earlier versions of both
// sides: each version's differences from it found once, in n log n, so
// that an entry of many fields merges without comparing each field with
// each version's fields one by one.
class EarlierHolds {
public:
    EarlierHolds(std::string_view password, const EntryFields& fields, const EarlierVersions& mine,
                 const EarlierVersions& theirs)
        : held_now_(told(differing_fields(password, fields, {}, EntryFields()))) {
        for (const EarlierVersions* history : {&mine, &theirs}) {
            for (const EarlierVersion& earlier : *history) {
                differences_.push_back(told(differing_fields(password, fields, earlier.password, earlier.fields)));
            }
        }
    }

    // Whether this side holds a value of the field (or the password).
    bool holds_now(const FieldTime& field) const { return held_now_.contains(key(field)); }

    // Whether an earlier version of either side held the field as this
    // side holds it.
    bool held_before(const FieldTime& field) const {
        return std::any_of(differences_.begin(), differences_.end(),
                           [&](const std::set<std::string>& differing) { return !differing.contains(key(field)); });
    }

private:
    std::set<std::string> held_now_;
    std::vector<std::set<std::string>> differences_;

    static std::string key(const FieldTime& field) { return told_apart(field.field, field.name); }

    static std::set<std::string> told(const FieldTimes& fields) {
        std::set<std::string> keys;
        for (const FieldTime& field : fields) {
            keys.insert(key(field));
        }
        return keys;
    }
};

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
            plan_.left_out += details_left_out(details, false);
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
            if (theirs_later) {
                plan_.left_out += details_left_out(other, false);
            }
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
        merge_fields(here, mine, there, other);
    }

    // Field by field: of a field the two hold differently, the later
    // change stands (this side's on equal times, so that a copy merged
    // each way ends the same on both). Where the value that lost is one
    // its side set (or a removal it recorded) and no earlier version of
    // either side holds, both sides changed that field: the side that lost
    // goes into the history whole, as it stood.
    void merge_fields(const Database::Entry& here, const EntryDetails& mine, const Database::Entry& there,
                      const EntryDetails& other) {
        EntryDetails merged = mine;
        Secret password(here.password);
        std::vector<std::string> taken;
        std::vector<std::string> kept;
        FieldTimes taken_fields;
        // When each side lost a value of its own, none while it lost none.
        std::optional<std::int64_t> mine_lost_at;
        std::optional<std::int64_t> theirs_lost_at;
        const ChangeTimes mine_times(mine);
        const ChangeTimes theirs_times(other);
        const EarlierHolds mine_held(here.password, mine, mine.history, other.history);
        const EarlierHolds theirs_held(there.password, other, mine.history, other.history);
        for (const FieldTime& field : differing_fields(here.password, mine, there.password, other)) {
            const std::int64_t mine_at = mine_times.changed(field);
            const std::int64_t theirs_at = theirs_times.changed(field);
            const bool theirs_win = theirs_at > mine_at;
            // The side that lost changed the field too where it holds a
            // value no earlier version held, or recorded removing it.
            const EntryDetails& lost = theirs_win ? mine : other;
            const ChangeTimes& lost_times = theirs_win ? mine_times : theirs_times;
            const EarlierHolds& lost_held = theirs_win ? mine_held : theirs_held;
            const bool lost_own =
                lost_held.holds_now(field) || lost_times.recorded(field).value_or(lost.created) > lost.created;
            const bool both_changed = lost_own && !lost_held.held_before(field);
            if (both_changed) {
                std::optional<std::int64_t>& lost_at = theirs_win ? mine_lost_at : theirs_lost_at;
                lost_at = std::max(lost_at.value_or(0), theirs_win ? theirs_at : mine_at);
            }
            const std::string name = timed_field_name(field.field, field.name);
            if (!theirs_win) {
                kept.push_back(name + (mine_held.holds_now(field) ? " kept" : " kept removed") +
                               (both_changed ? " (the copy's in the history)" : ""));
                continue;
            }
            taken_fields.push_back({field.field, field.name, theirs_at});
            taken.push_back(name + (theirs_held.holds_now(field) ? " from the copy" : " removed, as in the copy") +
                            (both_changed ? " (this vault's in the history)" : ""));
        }
        if (!taken_fields.empty()) {
            if (merged.field_times.empty()) {
                // Every field this side holds counts as changed when the
                // entry last was: recorded before some take times of their
                // own.
                FieldTimes held = held_fields(here.password, mine);
                for (FieldTime& field : held) {
                    field.at = mine_times.changed(field);
                }
                set_changed_times(merged.field_times, held);
            }
            take_fields(taken_fields, there.password, other, password, merged);
            set_changed_times(merged.field_times, taken_fields);
        }
        EarlierVersions mine_earlier = mine.history;
        EarlierVersions theirs_earlier = other.history;
        if (mine_lost_at) {
            mine_earlier.push_back({Secret(here.password), replaced_time(*mine_lost_at), mine});
        }
        if (theirs_lost_at) {
            theirs_earlier.push_back({Secret(there.password), replaced_time(*theirs_lost_at), other});
        }
        merged.history = joined_history(mine_earlier, theirs_earlier, true);
        for (const FieldRow& row : STANDARD_FIELDS) {
            if (row.merge == FieldMerge::CounterFurthest) {
                merged.*row.value =
                    counted_furthest(counted_furthest(merged.*row.value, mine.*row.value), other.*row.value);
            }
        }
        if (!taken.empty()) {
            merged.created = earliest_known(mine.created, other.created);
            merged.modified = std::max(mine.modified, other.modified);
        }
        std::string choices;
        for (const auto* side : {&taken, &kept}) {
            for (const std::string& field : *side) {
                choices += (choices.empty() ? "" : ", ") + field;
            }
        }
        Secret details = encode_details(merged);
        if (password == here.password && details == here.details) {
            plan_.kept.emplace_back(here.key);
        } else {
            if (!theirs_lost_at && taken.empty() && merged.history != mine.history) {
                choices += (choices.empty() ? "" : ", ") + std::string("earlier versions from the copy");
            }
            plan_.changed.push_back({std::string(here.key), std::move(password), std::move(details)});
        }
        if (!choices.empty()) {
            plan_.field_choices.push_back(std::string(here.key) + ": " + choices);
        }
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

    // A side's version replaced at a time not known is replaced now.
    std::int64_t replaced_time(std::int64_t at) const { return at != 0 ? at : rules_.now; }

    bool storable(const Database::Entry& there) {
        if (rules_.keeps_details) {
            return true;
        }
        if (holds_separator(there.key) || holds_separator(there.password)) {
            plan_.not_storable.emplace_back(there.key);
            return false;
        }
        if (there.password.empty()) {
            plan_.without_password.emplace_back(there.key);
            return false;
        }
        return true;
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
