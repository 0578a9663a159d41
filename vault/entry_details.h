#pragma once

// What an entry holds beside its key and password, in a sealed vault: the
// fields other keepers have (user name, address, notes, group, one-time
// code), fields of the user's own, the times it was made and changed, and
// the passwords it held before. The table keeps them encoded, as the file
// does, so that opening a vault costs no allocation per entry; a command
// decodes the one entry it works on.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/secret.h"

namespace vardeko {

// Earlier passwords kept per entry; older ones drop off.
inline constexpr std::size_t HISTORY_KEPT = 10;

// The fields every entry may have, by the names commands take.
inline constexpr std::string_view STANDARD_FIELDS[] = {"username", "url", "notes", "group", "otp"};

struct CustomField {
    std::string name;
    Secret value;
    // Shown as stars and typed masked, as a password is.
    bool secret = false;
    bool operator==(const CustomField&) const = default;
};

struct EarlierPassword {
    Secret password;
    // Seconds since the epoch when it was replaced.
    std::int64_t replaced_at = 0;
    bool operator==(const EarlierPassword&) const = default;
};

struct EntryDetails {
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
    // Seconds since the epoch; 0 when not known (an entry from a format
    // that kept no times).
    std::int64_t created = 0;
    std::int64_t modified = 0;
    // Oldest first, at most HISTORY_KEPT.
    std::vector<EarlierPassword, WipingAllocator<EarlierPassword>> history;

    bool operator==(const EntryDetails&) const = default;
    bool empty() const { return *this == EntryDetails(); }
};

// The bytes the table and the file keep: each field as a tag, its length
// and its value (doc/sealed-format.md); nothing for details that are empty.
Secret encode_details(const EntryDetails& details);

// nullopt when `bytes` do not parse as encode_details writes them.
std::optional<EntryDetails> decode_details(std::string_view bytes);

// Whether `bytes` parse, without building anything: the reader's check of
// every entry of a file.
bool details_parse(std::string_view bytes);

// A field by name: a standard one, else a custom one compared without
// case. Null when the entry has no such field.
const Secret* field_value(const EntryDetails& details, std::string_view name);
bool is_standard_field(std::string_view name);
// Field names are compared without case (ASCII letters).
bool same_field_name(std::string_view left, std::string_view right);
// A custom field by name, compared without case; null when there is none.
CustomField* custom_field(EntryDetails& details, std::string_view name);
const CustomField* custom_field(const EntryDetails& details, std::string_view name);

// Sets a field by name (a standard one, else a custom one, made when
// missing); an empty value removes a custom field.
void set_field(EntryDetails& details, std::string_view name, std::string_view value);

// Orders the earlier passwords by when each was replaced, oldest first,
// and keeps the latest HISTORY_KEPT: what a merge of two histories ends
// with.
void order_history(EntryDetails& details);

// Keeps `password` as the latest earlier password, replaced at `when`;
// the oldest drop off past HISTORY_KEPT. An empty password is not kept.
void add_to_history(EntryDetails& details, std::string_view password, std::int64_t when);


}  // namespace vardeko
