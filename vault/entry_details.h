#pragma once

// What an entry holds beside its key and password, in a sealed vault: the
// fields other keepers have (user name, address, notes, group, one-time
// code), fields of the user's own, the times it was made and changed, and
// the passwords it held before. The table keeps them encoded, as the file
// does, so that opening a vault costs no allocation per entry; a command
// decodes the one entry it works on.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/secret.h"
#include "vault/ascii_case.h"

namespace vardeko {

// Earlier versions kept per entry; older ones drop off.
inline constexpr std::size_t HISTORY_KEPT = 10;

struct CustomField {
    std::string name;
    Secret value;
    // Shown as stars and typed masked, as a password is.
    bool secret = false;
    bool operator==(const CustomField&) const = default;
};

// A file kept in an entry: any bytes, under a name of the user's.
struct Attachment {
    // Not empty; names differ within an entry, compared exactly, as
    // KeePass databases compare them.
    std::string name;
    Secret bytes;
    bool operator==(const Attachment&) const = default;
};

using Attachments = std::vector<Attachment, WipingAllocator<Attachment>>;

// Words the user files an entry under ("mail", "work"), in their order;
// none empty, none twice.
using Tags = std::vector<Secret, WipingAllocator<Secret>>;

// Everything an entry holds beside its key, its password and its earlier
// versions: what each earlier version holds too.
struct EntryFields {
    Secret username;
    Secret url;
    // Several lines.
    Secret notes;
    // A path such as "Internet/Mail".
    Secret group;
    // An otpauth:// URI or a base32 secret.
    Secret otp;
    // In the order the user made them; names differ without case.
    std::vector<CustomField, WipingAllocator<CustomField>> custom;
    Tags tags;
    // Seconds since the epoch after which the entry counts as expired; 0
    // when it never expires.
    std::int64_t expires = 0;
    Attachments attachments;
    // Seconds since the epoch; 0 when not known (an entry from a format
    // that kept no times).
    std::int64_t created = 0;
    std::int64_t modified = 0;

    bool operator==(const EntryFields&) const = default;
};

// Whether the entry counts as expired at `now` (seconds since the epoch).
inline bool has_expired(const EntryFields& fields, std::int64_t now) {
    return fields.expires != 0 && now > fields.expires;
}

// The entry as it stood until `replaced_at`. A version read from a vault
// written before whole versions were kept knows its password alone: its
// `fields` are empty.
struct EarlierVersion {
    Secret password;
    // Seconds since the epoch when it was replaced.
    std::int64_t replaced_at = 0;
    EntryFields fields = {};
    bool operator==(const EarlierVersion&) const = default;
};

using EarlierVersions = std::vector<EarlierVersion, WipingAllocator<EarlierVersion>>;

// Which field of an entry a change time is of: the password, a standard
// field (by its tag, STANDARD_FIELDS), a field of the user's own or an
// attachment (by name), the tags or the expiry date. The values are the
// fields' tags in the encoded details, the password's 0.
enum class TimedField : unsigned char {
    Password = 0,
    Custom = 8,
    TagWords = 10,
    ExpiryDate = 11,
    Attachment = 12,
};

// When one field last changed: set, changed or removed.
struct FieldTime {
    TimedField field = TimedField::Password;
    // The user's own field's name (compared without case) or the
    // attachment's (compared exactly); empty for the others.
    std::string name;
    // Seconds since the epoch.
    std::int64_t at = 0;
    bool operator==(const FieldTime&) const = default;
};

using FieldTimes = std::vector<FieldTime>;

struct EntryDetails : EntryFields {
    // Oldest first, at most HISTORY_KEPT.
    EarlierVersions history;
    // When each field last changed, so that a copy of the vault merges
    // field by field without a common base. A field not named here has
    // not changed since the entry was made, where any is named; where none
    // is (an entry written before they were kept, or by another program),
    // every field counts as changed when the entry last was (changed_time).
    FieldTimes field_times;

    bool operator==(const EntryDetails&) const = default;
    bool empty() const { return *this == EntryDetails(); }
};

// How a merge takes a field that both sides changed, each its own way.
enum class FieldMerge {
    // This side's value stands.
    Mine,
    // This side's value, at the counter furthest on of the two where both
    // are one counter-based code: a code once given out is never made
    // again.
    CounterFurthest,
};

// One field every entry may have: all that encode, decode, the merges,
// show, edit, find and the CSV export know of it.
struct FieldRow {
    // As commands take it, compared without case.
    std::string_view name;
    // Its tag in the encoded details; the rows are in the order of their
    // tags, which is the order the file keeps them in.
    unsigned char tag;
    Secret EntryFields::*value;
    // Shown as stars and typed masked, as a password is.
    bool secret;
    // Several lines: typed line by line, shown indented under its name.
    bool lines;
    // find's prefix that looks in this field alone; none for a secret,
    // which find never looks in.
    std::string_view find_prefix;
    FieldMerge merge;
    // Its column in the CSV export (KeePassXC's name of it).
    std::string_view export_column;
};

// The fields every entry may have, in the order they are shown and asked.
inline constexpr FieldRow STANDARD_FIELDS[] = {
    {"username", 1, &EntryFields::username, false, false, "user:", FieldMerge::Mine, "Username"},
    {"url", 2, &EntryFields::url, false, false, "url:", FieldMerge::Mine, "URL"},
    {"notes", 3, &EntryFields::notes, false, true, "notes:", FieldMerge::Mine, "Notes"},
    {"group", 4, &EntryFields::group, false, false, "group:", FieldMerge::Mine, "Group"},
    {"otp", 5, &EntryFields::otp, true, false, "", FieldMerge::CounterFurthest, "TOTP"},
};

// The standard field of that name, compared without case; null for any
// other name.
const FieldRow* standard_field(std::string_view name);

// How many standard and custom fields hold a value.
std::size_t fields_held(const EntryFields& details);

// The bytes the table and the file keep: each field as a tag, its length
// and its value (doc/sealed-format.md); nothing for details that are empty.
Secret encode_details(const EntryDetails& details);

// nullopt when `bytes` do not parse as encode_details writes them. A
// custom field named like a standard one, or the password, as another
// program may have written it, comes out renamed ("URL (2)"); each such
// field goes to `renamed` ("URL as URL (2)"), for the user.
std::optional<EntryDetails> decode_details(std::string_view bytes, std::vector<std::string>* renamed = nullptr);

// Whether `bytes` parse, without building anything: the reader's check of
// every entry of a file. `before_versions`: a file of version 3, whose
// details hold no tags, expiry, attachments or whole versions.
bool details_parse(std::string_view bytes, bool before_versions = false);

// A field by name: a standard one, else a custom one compared without
// case. Null when the entry has no such field.
const Secret* field_value(const EntryFields& details, std::string_view name);
bool is_standard_field(std::string_view name);
// The names commands take for an entry's tags and its expiry date.
inline constexpr std::string_view TAGS_FIELD = "tags";
inline constexpr std::string_view EXPIRES_FIELD = "expires";

// Whether a custom field cannot have `name`: a command that takes it means
// a standard field, the password, the tags or the expiry date.
bool is_reserved_field_name(std::string_view name);
// Field names are compared without case (ASCII letters).
bool same_field_name(std::string_view left, std::string_view right);

// Orders names as same_field_name compares them.
struct CaselessLess {
    bool operator()(std::string_view left, std::string_view right) const {
        return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(),
                                            [](char a, char b) { return ascii_lower(a) < ascii_lower(b); });
    }
};

// Whether two of `names` are the same under `less`. Sorted first, so that
// an entry of a million fields costs n log n comparisons, never n^2.
template <typename Less>
bool names_repeat(std::vector<std::string_view> names, Less less) {
    std::sort(names.begin(), names.end(), less);
    return std::adjacent_find(names.begin(), names.end(), [&less](std::string_view left, std::string_view right) {
               return !less(left, right);
           }) != names.end();
}

// A custom field by name, compared without case; null when there is none.
CustomField* custom_field(EntryFields& details, std::string_view name);
const CustomField* custom_field(const EntryFields& details, std::string_view name);

// Sets a field by name (a standard one, else a custom one, made when
// missing); an empty value removes a custom field.
void set_field(EntryFields& details, std::string_view name, std::string_view value);

// What both merges join two sides' earlier versions into: each version
// once (the same password and fields), at the latest time it was
// replaced, oldest first. With `mine_stays`, every one of `mine`'s latest
// HISTORY_KEPT stays and `theirs` fill the room left, their latest first:
// another copy's history, whatever its times, never pushes this vault's
// own out. Without it the latest HISTORY_KEPT of both.
EarlierVersions joined_history(const EarlierVersions& mine, const EarlierVersions& theirs, bool mine_stays);

// Whether `history` holds `password`: a password that lost a merge goes in
// only where neither side's history does.
bool holds_password(const EarlierVersions& history, std::string_view password);

// Seconds a merged copy's times may lie past now before they are not
// believed: a little more than clocks set by the network drift apart.
inline constexpr std::int64_t CLOCK_ALLOWANCE = 600;

// An entry's details as both merges read a side of them: empty when there
// are none or they do not parse. With `now`, a time later than now and
// the allowance is not believed: it counts as `now`, and `doubted` is set.
// What was renamed as it was read goes to `renamed` (see decode_details).
EntryDetails merged_side(std::string_view bytes, std::optional<std::int64_t> now = std::nullopt,
                         bool* doubted = nullptr, std::vector<std::string>* renamed = nullptr);

// Keeps the entry as it stood (`password` and `fields_then`) as the
// latest earlier version, replaced at `when`; the oldest drop off past
// HISTORY_KEPT. An entry that held nothing at all is not kept.
void add_to_history(EntryDetails& details, std::string_view password, const EntryFields& fields_then,
                    std::int64_t when);

// What a vault that keeps keys and passwords alone cannot keep of
// entries: counted, for the user.
struct DetailsLeftOut {
    // The standard fields, the user's own and the times.
    std::size_t fields = 0;
    std::size_t tags = 0;
    std::size_t expiry_dates = 0;
    std::size_t attachments = 0;
    std::size_t earlier_versions = 0;

    bool any() const {
        return fields + tags + expiry_dates + attachments + earlier_versions > 0;
    }
    DetailsLeftOut& operator+=(const DetailsLeftOut& other);
    bool operator==(const DetailsLeftOut&) const = default;
};

// What of `details` a legacy vault cannot keep; `times`: whether the times
// made and changed count as fields, as the import counts them.
DetailsLeftOut details_left_out(const EntryDetails& details, bool times);

// "3 fields, 2 tags, 1 expiry date, 1 attachment and 4 earlier versions",
// naming only what there is.
std::string described(const DetailsLeftOut& left_out);

// The names of the fields that differ between two versions of an entry,
// in the order show lists them: "password", the standard fields, the
// user's own, "tags", "expires", then "attachment NAME" for each.
std::vector<std::string> changed_fields(std::string_view password_before, const EntryFields& before,
                                        std::string_view password_after, const EntryFields& after);

}  // namespace vardeko
