/*
 * Works out which fields of an entry changed and when, and carries chosen fields from one copy of
 * an entry to another. Two states are compared through keys_held and same_field, which gives a
 * list of fields with no times yet; note_changed_fields stamps such a list and writes it into the
 * entry's change times, while take_fields copies the listed fields across. Fields are matched by
 * the key told_apart builds, so lookup, comparison and update agree on which names are the same.
 * Reading a time depends on whether the entry records any at all: with none, the entry's own
 * change time stands in for every field, otherwise an unrecorded field falls back to the creation
 * time.
 */
#include "vault/field_times.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "vault/ascii_case.h"

namespace vardeko {

namespace {

// The standard field a change time names; null for the others.
const FieldRow* standard_row(TimedField field) {
    for (const FieldRow& row : STANDARD_FIELDS) {
        // Tags 1 to 5 have no enumerator of their own, but TimedField has a fixed underlying type
        // and so can carry them; the comparison is made on the raw number. Password is 0 and
        // matches no row.
        if (row.tag == static_cast<unsigned char>(field)) {
            return &row;
        }
    }
    return nullptr;
}

// A field of an entry as change times name it.
struct FieldKey {
    TimedField field;
    // A view into the entry the key was made from, valid only while that entry's lists stay as
    // they are. Empty for fields that their tag alone identifies.
    std::string_view name;
};

// An entry's fields of its own and attachments by name, looked up in
// sorted places: an entry of many fields compares in n log n, never n^2.
struct FieldIndex {
    std::map<std::string_view, const CustomField*, CaselessLess> custom;
    std::map<std::string_view, const Attachment*> attachments;

    // Stores views and pointers into `fields`, so the entry must outlive the index and its lists
    // must not change meanwhile. emplace keeps the first of two items with the same name.
    explicit FieldIndex(const EntryFields& fields) {
        for (const CustomField& field : fields.custom) {
            custom.emplace(field.name, &field);
        }
        for (const Attachment& attachment : fields.attachments) {
            attachments.emplace(attachment.name, &attachment);
        }
    }

    const CustomField* custom_named(std::string_view name) const {
        const auto found = custom.find(name);
        return found == custom.end() ? nullptr : found->second;
    }

    const Attachment* attachment_named(std::string_view name) const {
        const auto found = attachments.find(name);
        return found == attachments.end() ? nullptr : found->second;
    }
};

// The fields `fields` (with `password`) hold: the password where it is
// not empty, then in the order show lists them.
std::vector<FieldKey> keys_held(std::string_view password, const EntryFields& fields) {
    std::vector<FieldKey> keys;
    if (!password.empty()) {
        keys.push_back({TimedField::Password, {}});
    }
    for (const FieldRow& row : STANDARD_FIELDS) {
        if (!(fields.*row.value).empty()) {
            keys.push_back({static_cast<TimedField>(row.tag), {}});
        }
    }
    // A custom field counts as held even with an empty value, unlike a standard one, because its
    // presence is itself something that can differ.
    for (const CustomField& field : fields.custom) {
        keys.push_back({TimedField::Custom, field.name});
    }
    if (!fields.tags.empty()) {
        keys.push_back({TimedField::TagWords, {}});
    }
    if (fields.expires != 0) {
        keys.push_back({TimedField::ExpiryDate, {}});
    }
    for (const Attachment& attachment : fields.attachments) {
        keys.push_back({TimedField::Attachment, attachment.name});
    }
    return keys;
}

// Whether the field `key` is the same on both (missing on both counts
// as the same).
bool same_field(const FieldKey& key, std::string_view password_a, const EntryFields& a, const FieldIndex& index_a,
                std::string_view password_b, const EntryFields& b, const FieldIndex& index_b) {
    switch (key.field) {
    case TimedField::Password: return password_a == password_b;
    case TimedField::Custom: {
        const CustomField* left = index_a.custom_named(key.name);
        const CustomField* right = index_b.custom_named(key.name);
        // With one side missing, the pointers are equal only when both are null, so a field added
        // or removed counts as different. The name's spelling is not compared: "Pin" and "PIN"
        // with equal value and secret flag are the same field.
        return left == nullptr || right == nullptr ? left == right
                                                   : left->value == right->value && left->secret == right->secret;
    }
    case TimedField::TagWords: return a.tags == b.tags;
    case TimedField::ExpiryDate: return a.expires == b.expires;
    case TimedField::Attachment: {
        const Attachment* left = index_a.attachment_named(key.name);
        const Attachment* right = index_b.attachment_named(key.name);
        return left == nullptr || right == nullptr ? left == right : left->bytes == right->bytes;
    }
    }
    // Standard fields reach this point because their tags match no case above. A tag without a row
    // counts as the same on both sides, so it is never reported as differing.
    const FieldRow* row = standard_row(key.field);
    return row == nullptr || a.*row->value == b.*row->value;
}

}  // namespace

// Compares keys one after another, building one for each recorded time; ChangeTimes builds its
// keys once and suits many lookups on one entry.
std::optional<std::int64_t> recorded_time(const EntryDetails& details, TimedField field, std::string_view name) {
    const std::string told = told_apart(field, name);
    const auto found =
        std::find_if(details.field_times.begin(), details.field_times.end(),
                     [&told](const FieldTime& time) { return told_apart(time.field, time.name) == told; });
    return found != details.field_times.end() ? std::optional<std::int64_t>(found->at) : std::nullopt;
}

std::int64_t changed_time(const EntryDetails& details, TimedField field, std::string_view name) {
    if (details.field_times.empty()) {
        return details.modified != 0 ? details.modified : details.created;
    }
    // Once some time is recorded, a field without one has not changed since the entry was made.
    // With created 100, modified 500 and only the url recorded at 500, the username gives 100.
    return recorded_time(details, field, name).value_or(details.created);
}

std::string timed_field_name(TimedField field, std::string_view name) {
    switch (field) {
    case TimedField::Password: return "password";
    case TimedField::Custom: return std::string(name);
    case TimedField::TagWords: return "tags";
    case TimedField::ExpiryDate: return "expires";
    case TimedField::Attachment: return "attachment " + std::string(name);
    }
    const FieldRow* row = standard_row(field);
    return row == nullptr ? std::string() : std::string(row->name);
}

// The tag comes first, so a custom field and an attachment of the same name get different keys.
// Only custom names are lowered: "Pin" and "PIN" share a key as custom fields but not as
// attachments.
std::string told_apart(TimedField field, std::string_view name) {
    std::string told(1, static_cast<char>(field));
    for (const char c : name) {
        told += field == TimedField::Custom ? ascii_lower(c) : c;
    }
    return told;
}

FieldTimes held_fields(std::string_view password, const EntryFields& fields) {
    FieldTimes held;
    for (const FieldKey& key : keys_held(password, fields)) {
        // The time 0 is a placeholder for the caller to fill in.
        held.push_back({key.field, std::string(key.name), 0});
    }
    return held;
}

FieldTimes differing_fields(std::string_view password_a, const EntryFields& a, std::string_view password_b,
                            const EntryFields& b) {
    const FieldIndex index_a(a);
    const FieldIndex index_b(b);
    std::set<std::string> seen;
    FieldTimes differing;
    // Both sides are walked because a field that only the second holds is missing from the first
    // one's keys. `seen` keeps a field held by both from being compared and listed twice; the
    // first side's order leads.
    for (const auto& [password, fields] : {std::pair{password_a, &a}, std::pair{password_b, &b}}) {
        for (const FieldKey& key : keys_held(password, *fields)) {
            if (seen.insert(told_apart(key.field, key.name)).second &&
                !same_field(key, password_a, a, index_a, password_b, b, index_b)) {
                differing.push_back({key.field, std::string(key.name), 0});
            }
        }
    }
    return differing;
}

ChangeTimes::ChangeTimes(const EntryDetails& details)
    : created_(details.created),
      none_recorded_(details.field_times.empty()),
      entry_changed_(details.modified != 0 ? details.modified : details.created) {
    for (const FieldTime& time : details.field_times) {
        // The first of two times for one field wins, as in recorded_time.
        times_.emplace(told_apart(time.field, time.name), time.at);
    }
}

std::optional<std::int64_t> ChangeTimes::recorded(const FieldTime& field) const {
    const auto found = times_.find(told_apart(field.field, field.name));
    return found == times_.end() ? std::nullopt : std::optional<std::int64_t>(found->second);
}

std::int64_t ChangeTimes::changed(const FieldTime& field) const {
    // Follows the same rule as changed_time.
    return none_recorded_ ? entry_changed_ : recorded(field).value_or(created_);
}

// A listed field that `from` lacks is removed from `to`, or emptied if it is a standard one, so
// removals carry over too. `from` must be a separate object from `to`, since `source` points into
// it while `to` is rewritten.
void take_fields(const FieldTimes& fields, std::string_view from_password, const EntryFields& from, Secret& to_password,
                 EntryFields& to) {
    const FieldIndex source(from);
    std::set<std::string_view, CaselessLess> custom;
    std::set<std::string_view> attachments;
    // Single-valued fields are copied at once; names of custom fields and attachments are gathered
    // first, so that each list is rebuilt in one pass.
    for (const FieldTime& field : fields) {
        switch (field.field) {
        case TimedField::Password: to_password.assign(from_password); break;
        case TimedField::Custom: custom.insert(field.name); break;
        case TimedField::TagWords: to.tags = from.tags; break;
        case TimedField::ExpiryDate: to.expires = from.expires; break;
        case TimedField::Attachment: attachments.insert(field.name); break;
        default:
            if (const FieldRow* row = standard_row(field.field)) {
                to.*row->value = from.*row->value;
            }
        }
    }
    // Each taken field stays in this side's place, or goes where the
    // other side holds none; one only the other holds comes after, in
    // `fields`' order.
    const auto taken = [](auto& held, const auto& wanted, const auto& source_named, const auto& name_of) {
        std::remove_reference_t<decltype(held)> kept;
        auto done = wanted;
        for (auto& item : held) {
            if (!wanted.contains(name_of(item))) {
                kept.push_back(std::move(item));
            } else if (const auto* replacement = source_named(name_of(item))) {
                kept.push_back(*replacement);
                done.erase(name_of(item));
            }
        }
        held = std::move(kept);
        return done;
    };
    const auto custom_left = taken(
        to.custom, custom, [&source](std::string_view name) { return source.custom_named(name); },
        [](const CustomField& field) -> std::string_view { return field.name; });
    const auto attachments_left = taken(
        to.attachments, attachments, [&source](std::string_view name) { return source.attachment_named(name); },
        [](const Attachment& attachment) -> std::string_view { return attachment.name; });
    for (const FieldTime& field : fields) {
        if (field.field == TimedField::Custom && custom_left.contains(field.name)) {
            if (const CustomField* added = source.custom_named(field.name)) {
                to.custom.push_back(*added);
            }
        } else if (field.field == TimedField::Attachment && attachments_left.contains(field.name)) {
            if (const Attachment* added = source.attachment_named(field.name)) {
                to.attachments.push_back(*added);
            }
        }
    }
}

void set_changed_times(FieldTimes& times, const FieldTimes& changes) {
    std::map<std::string, std::size_t> places;
    for (std::size_t i = 0; i < times.size(); ++i) {
        places.emplace(told_apart(times[i].field, times[i].name), i);
    }
    for (const FieldTime& change : changes) {
        // Indexes are kept rather than pointers because push_back may move the elements. The size
        // passed is the place the new time takes if it is appended.
        const auto [place, added] = places.emplace(told_apart(change.field, change.name), times.size());
        if (added) {
            times.push_back(change);
        } else {
            // The new time replaces the old one even when it is earlier.
            times[place->second].at = change.at;
        }
    }
}

void note_changed_fields(EntryDetails& after, std::string_view password_before, const EntryFields& before,
                         std::string_view password_after, std::int64_t when) {
    FieldTimes changed = differing_fields(password_before, before, password_after, after);
    if (changed.empty()) {
        return;
    }
    // The first recorded time changes how all the others are read: from the entry's change time to
    // its creation time. So the fields held before are first given the old change time. With
    // created 100, modified 500 and the url changed at 900, the username gets 500 instead of
    // dropping to 100. With no change time known, both readings give the creation time and nothing
    // needs filling in.
    if (after.field_times.empty() && before.modified != 0) {
        FieldTimes held = held_fields(password_before, before);
        for (FieldTime& field : held) {
            field.at = before.modified;
        }
        set_changed_times(after.field_times, held);
    }
    for (FieldTime& field : changed) {
        field.at = when;
    }
    // Comes after the filling in above, so that the changed fields end with `when` and not with
    // the old time.
    set_changed_times(after.field_times, changed);
}

}  // namespace vardeko
