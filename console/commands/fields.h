#pragma once

// An entry's fields as the commands read and change them: decoded from
// the table, filed back with the times that say when, and the history
// that keeps a replaced password.

#include <cstdint>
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

// Files `password` under `key`, keeping what else the entry holds. Where
// the vault keeps details, the password it replaces goes into the history
// and the times say when.
void file_password(Console& console, OpenVault& vault, const std::string& key, std::string_view password);

// Files `details` for the entry under `key`, its password kept, marked
// changed now.
void file_details(Console& console, OpenVault& vault, const std::string& key, EntryDetails details);

// What deleting or renaming an entry remembers of when (0: nothing).
std::int64_t deletion_time(Console& console, const OpenVault& vault);

// Whether `name` is shown as stars and typed masked in this entry: the
// password, the one-time code's secret, a custom field marked secret.
bool is_secret(const EntryDetails& details, std::string_view name);

// Before a command stores a field: a legacy vault cannot hold it, so the
// user is asked to seal it at the next save. False when the vault stays as
// it is (said).
bool may_hold_fields(Console& console, OpenVault& vault);

}  // namespace vardeko
