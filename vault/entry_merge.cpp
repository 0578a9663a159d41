#include "vault/entry_merge.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

#include "vault/entry_details.h"
#include "vault/otp.h"

namespace vardeko {

namespace {

// The merged value of the field `name`; a field both sides changed, each
// its own way, keeps `mine` and is named in `conflicts`.
template <typename Value>
const Value& pick(std::string_view name, const Value* base, const Value& mine, const Value& theirs,
                  std::vector<std::string>& conflicts) {
    if (mine == theirs || (base != nullptr && theirs == *base)) {
        return mine;
    }
    if (base != nullptr && mine == *base) {
        return theirs;
    }
    conflicts.emplace_back(name);
    return mine;
}

std::int64_t earliest_known(std::int64_t left, std::int64_t right) {
    if (left == 0 || right == 0) {
        return std::max(left, right);
    }
    return std::min(left, right);
}

// Items kept by name (the user's own fields, attachments): this side's
// order, then what only the other side (or the base) has. An item missing
// on a side is that side's value too. Looked up by name in sorted places,
// so that an entry of many fields merges in n log n, not n^2. `Less`
// orders names as the entry tells them apart; a conflict is named with
// `label` before the item's name.
template <typename Items, typename Less>
void merge_by_name(Items EntryFields::*items, Less less, std::string_view label, const EntryDetails* base,
                   const EntryDetails& mine, const EntryDetails& theirs, EntryDetails& merged,
                   std::vector<std::string>& conflicts) {
    using Item = typename Items::value_type;
    using ByName = std::map<std::string_view, const Item*, Less>;
    const auto by_name = [items, less](const EntryDetails* details) {
        ByName held(less);
        if (details != nullptr) {
            for (const Item& item : details->*items) {
                held.emplace(item.name, &item);
            }
        }
        return held;
    };
    const ByName at_base = by_name(base);
    const ByName here = by_name(&mine);
    const ByName there = by_name(&theirs);
    const auto value_in = [](const ByName& held, std::string_view name) -> std::optional<Item> {
        const auto found = held.find(name);
        return found == held.end() ? std::nullopt : std::optional<Item>(*found->second);
    };
    std::set<std::string_view, Less> named(less);
    for (const EntryDetails* side : {&mine, &theirs, base}) {
        if (side == nullptr) {
            continue;
        }
        for (const Item& item : side->*items) {
            if (!named.insert(item.name).second) {
                continue;
            }
            const std::optional<Item> before = value_in(at_base, item.name);
            const std::optional<Item> chosen = pick(std::string(label) + item.name, base == nullptr ? nullptr : &before,
                                                    value_in(here, item.name), value_in(there, item.name), conflicts);
            if (chosen) {
                (merged.*items).push_back(*chosen);
            }
        }
    }
}

// Each field's change time, the later of the two sides': the merged
// value is at least as new as either. Looked up in sorted places, as the
// fields are.
FieldTimes joined_times(const FieldTimes& mine, const FieldTimes& theirs) {
    const auto less = [](const FieldTime* left, const FieldTime* right) {
        if (left->field != right->field) {
            return left->field < right->field;
        }
        return left->field == TimedField::Custom ? CaselessLess()(left->name, right->name) : left->name < right->name;
    };
    std::map<const FieldTime*, std::size_t, decltype(less)> places(less);
    FieldTimes joined;
    for (const FieldTimes* side : {&mine, &theirs}) {
        for (const FieldTime& time : *side) {
            const auto [place, added] = places.emplace(&time, joined.size());
            if (added) {
                joined.push_back(time);
            } else {
                joined[place->second].at = std::max(joined[place->second].at, time.at);
            }
        }
    }
    return joined;
}

}  // namespace

MergedEntry merge_entry(const std::optional<EntryState>& base, const EntryState& mine, const EntryState& theirs,
                        bool keep_lost_password) {
    MergedEntry result;
    const std::optional<EntryDetails> at_base =
        base ? std::optional<EntryDetails>(merged_side(base->details)) : std::nullopt;
    const EntryDetails here = merged_side(mine.details);
    const EntryDetails there = merged_side(theirs.details);
    const EntryDetails* const before = at_base ? &*at_base : nullptr;
    std::vector<std::string>& conflicts = result.conflicts;
    const Secret base_password = base ? Secret(base->password) : Secret();
    result.password = pick("password", base ? &base_password : nullptr, Secret(mine.password),
                           Secret(theirs.password), conflicts);
    const bool password_conflict = !conflicts.empty();
    EntryDetails merged;
    for (const FieldRow& row : STANDARD_FIELDS) {
        const Secret& chosen = pick(row.name, before ? &(before->*row.value) : nullptr, here.*row.value,
                                    there.*row.value, conflicts);
        const Secret& other = &chosen == &(here.*row.value) ? there.*row.value : here.*row.value;
        merged.*row.value = row.merge == FieldMerge::CounterFurthest ? counted_furthest(chosen, other) : chosen;
    }
    merge_by_name(&EntryFields::custom, CaselessLess(), "", before, here, there, merged, conflicts);
    merged.tags = pick("tags", before ? &before->tags : nullptr, here.tags, there.tags, conflicts);
    merged.expires = pick("expires", before ? &before->expires : nullptr, here.expires, there.expires, conflicts);
    merge_by_name(&EntryFields::attachments, std::less<>(), "attachment ", before, here, there, merged, conflicts);
    merged.created = earliest_known(here.created, there.created);
    merged.modified = std::max(here.modified, there.modified);

    // Both sides are this vault's own file, so their times are believed
    // alike. Where a field was changed both ways, the other side's entry
    // goes in whole, as replaced at the merged change, so that its value is
    // kept: a password that lost unless either history holds it already,
    // any other field unless either history holds that version.
    EarlierVersions theirs_earlier = there.history;
    const EntryFields& theirs_then = there;
    const auto holds_version = [&](const EarlierVersions& history) {
        return std::any_of(history.begin(), history.end(), [&](const EarlierVersion& earlier) {
            return earlier.password == theirs.password && earlier.fields == theirs_then;
        });
    };
    const bool lost_password = password_conflict && !theirs.password.empty() &&
                               !holds_password(here.history, theirs.password) &&
                               !holds_password(there.history, theirs.password);
    const bool lost_field = conflicts.size() > (password_conflict ? 1U : 0U) && !holds_version(here.history) &&
                            !holds_version(there.history);
    if (keep_lost_password && (lost_password || lost_field)) {
        theirs_earlier.push_back({Secret(theirs.password), merged.modified, theirs_then});
    }
    merged.history = joined_history(here.history, theirs_earlier, false);
    merged.field_times = joined_times(here.field_times, there.field_times);
    result.details = encode_details(merged);
    result.conflict = !conflicts.empty();
    return result;
}

}  // namespace vardeko
