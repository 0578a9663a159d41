#pragma once

// An entry's fields as the commands read and change them: decoded from
// the table, filed back with the times that say when, and the history
// that keeps a replaced password.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/open_vault.h"
#include "vault/entry_details.h"

namespace vardeko {

// The field names a command takes besides the standard ones and the
// user's own.
inline constexpr std::string_view PASSWORD_FIELD = "password";

// What a secret value shows as.
inline constexpr std::string_view STARS = "****";

// Seconds since the epoch, on the system's clock.
std::int64_t seconds_now(System& system);

// What a time outside the years 1970 to 9999 shows as.
inline constexpr std::string_view NOT_A_SHOWN_TIME = "a time outside the years 1970 to 9999";
// 9999-12-31 23:59:59 UTC.
inline constexpr std::int64_t LAST_SHOWN_TIME = 253402300799;

// A time as the screen shows it: in the system's time zone, with how far
// that zone was ahead of UTC then ("2027-01-04 10:22 +01:00"), so that a
// time stays plain after a move or a change to summer time;
// NOT_A_SHOWN_TIME outside the years 1970 to 9999.
std::string shown_time(System& system, std::int64_t seconds);

// A time as data gives it (--json), the same in every time zone:
// "2027-01-02 12:00:00 UTC"; NOT_A_SHOWN_TIME outside the years 1970 to
// 9999.
std::string utc_time(std::int64_t seconds);

// "2027-01-02", the day of shown_time (when a password was last changed).
std::string shown_day(System& system, std::int64_t seconds);

// A date that is a day rather than a moment, an expiry date (the end of
// its day in UTC, as parse_expiry_date makes it): "2027-01-02", the same
// day in every time zone.
std::string shown_date(std::int64_t seconds);

// Tags as the user types them: words separated by commas, blanks or both
// ("mail, work", "mail work"); a tag is one word. Repeats, whatever their
// case, are dropped after the first, and the order kept.
Tags parse_tags(std::string_view typed);
// "mail, work".
std::string shown_tags(const Tags& tags);
// Whether the entry is tagged `word`, compared without case, whole.
bool has_tag(const EntryFields& fields, std::string_view word);

// An expiry date as typed, YYYY-MM-DD, as the seconds at the end of that
// day (23:59:59 UTC): the entry counts as expired after it. nullopt, with
// `problem` saying why, for anything else.
std::optional<std::int64_t> parse_expiry_date(std::string_view typed, std::string& problem);
// How long is left until `expires`, for show: "expired", "expires today",
// "3 days left", "5 months left".
std::string expiry_state(std::int64_t expires, std::int64_t now);

// The attachment of that name, compared exactly; null when there is none.
const Attachment* attachment_named(const EntryFields& fields, std::string_view name);

// The words typed after the command that no prompt took, joined by
// blanks: a name of several words typed on the command's line, as
// word_typed_after gives them; nullopt when there are none.
std::optional<std::string> words_typed_after(Console& console);

// The number of one of the entry's earlier versions as typed (1 the
// latest, as history lists them); nullopt when it names none (said).
std::optional<std::size_t> earlier_version_number(Console& console, std::string_view key, const EntryDetails& details,
                                                  std::string_view typed);

// Whether the vault keeps details: a sealed one does, the legacy format
// holds keys and passwords alone.
bool keeps_details(const OpenVault& vault);

// The details of the entry under `key`, decoded; empty when it has none.
EntryDetails details_of(const OpenVault& vault, std::string_view key);
// The same, for a command that shows or edits them: fields of the entry's
// own named like the standard ones (written so by another program) come
// out renamed, and the user is told which; a change of the entry keeps
// the new names.
EntryDetails details_of(Console& console, const OpenVault& vault, std::string_view key);

// What a command changes in an entry's fields as it files its password.
using FieldsChange = std::function<void(EntryDetails&)>;

// Files `password` under `key`, keeping what else the entry holds but what
// `change` changes. Where the vault keeps details, the password it
// replaces goes into the history and the times say when.
void file_password(Console& console, OpenVault& vault, const std::string& key, std::string_view password,
                   const FieldsChange& change = nullptr);

// Whether a change of an entry keeps the entry as it stood as an earlier
// version: a counter that a code moved on is no change of the user's, and
// ten codes would push every earlier password out of the history.
enum class EarlierKept { Kept, NotKept };

// Files `details` for the entry under `key`, its password kept, marked
// changed now.
void file_details(Console& console, OpenVault& vault, const std::string& key, EntryDetails details,
                  EarlierKept earlier = EarlierKept::Kept);

// What deleting or renaming an entry remembers of when (0: nothing).
std::int64_t deletion_time(Console& console, const OpenVault& vault);

// Whether `name` is shown as stars and typed masked in this entry: the
// password, the one-time code's secret, a custom field marked secret.
bool is_secret(const EntryDetails& details, std::string_view name);

// Before a command stores a field, tags, an expiry date, an attachment or
// an earlier version (`what`, as the question names them: "Fields",
// "Attachments"...): a legacy vault cannot hold any, so the user is asked
// to seal it at the next save. False when the vault stays as it is, with
// the reason said (declined, or sealing impossible here).
bool may_hold_fields(Console& console, OpenVault& vault, std::string_view what = "Fields");

}  // namespace vardeko
