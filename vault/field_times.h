#pragma once

// When each field of an entry last changed (EntryDetails::field_times):
// recorded wherever an entry changes, and read by the merge of another
// copy of the vault, which has no common base to tell the later change of
// a field by. Fields are looked up in sorted places, so that an entry of
// many fields costs n log n, never n^2.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/secret.h"
#include "vault/entry_details.h"

namespace vardeko {

// When the field `field` (`name`: of the user's own field or attachment)
// of this entry last changed, as field_times has it; see there for a field
// it does not name.
std::int64_t changed_time(const EntryDetails& details, TimedField field, std::string_view name = {});

// The time field_times records for that field; none where it records
// none.
std::optional<std::int64_t> recorded_time(const EntryDetails& details, TimedField field, std::string_view name = {});

// Records in `after.field_times` that every field that differs between
// the entry as it was (`password_before`, `before`) and as it is now
// (`password_after`, `after`) changed at `when`. The first time an entry
// records any, each other field it holds is recorded as changed when the
// entry last was (`before.modified`), which is all it knew of them.
void note_changed_fields(EntryDetails& after, std::string_view password_before, const EntryFields& before,
                         std::string_view password_after, std::int64_t when);

// What tells one field from another as change times name them: the
// field's byte, and a field of the user's own's name without case or an
// attachment's exactly.
std::string told_apart(TimedField field, std::string_view name);

// The fields an entry holds, as change times name them (`at` 0): the
// password where it is not empty, then in the order show lists them.
FieldTimes held_fields(std::string_view password, const EntryFields& fields);

// The fields two versions of an entry hold differently (`at` 0), each
// once: in the first's order, then those only the second holds. Looked up
// in sorted places: n log n for an entry of n fields.
FieldTimes differing_fields(std::string_view password_a, const EntryFields& a, std::string_view password_b,
                            const EntryFields& b);

// When each field of an entry last changed, as changed_time has it, looked
// up in sorted places.
class ChangeTimes {
public:
    explicit ChangeTimes(const EntryDetails& details);
    std::optional<std::int64_t> recorded(const FieldTime& field) const;
    std::int64_t changed(const FieldTime& field) const;

private:
    std::map<std::string, std::int64_t> times_;
    std::int64_t created_;
    bool none_recorded_;
    std::int64_t entry_changed_;
};

// Sets in `to` (or `to_password`) each field `fields` names as `from`
// holds it: removed where `from` holds none, in `to`'s place where it has
// one.
void take_fields(const FieldTimes& fields, std::string_view from_password, const EntryFields& from,
                 Secret& to_password, EntryFields& to);

// Records each of `changes` (a field and when it changed) in `times`.
void set_changed_times(FieldTimes& times, const FieldTimes& changes);

// A field of an entry as the copy merge names it to the user: "password",
// "url", the user's own field's name, "tags", "expires", "attachment NAME".
std::string timed_field_name(TimedField field, std::string_view name);

}  // namespace vardeko
