#pragma once

// Which passwords to change first: each entry's findings, the most urgent
// first. Nothing here holds a password beyond the check itself.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault/database.h"
#include "vault/pwned_passwords.h"

namespace vardeko {

// In the order of urgency: the lines of a report are grouped by the first
// finding of each entry.
enum class Finding {
    // In a list of passwords that leaked.
    Exposed,
    // The same password on other entries.
    Reused,
    // Guessable: its estimated strength is under WEAK_BELOW_BITS.
    Weak,
    // Past the expiry date the user gave it: a date set to change it by.
    Expired,
    // Its address is http://, which sends the password unencrypted.
    Insecure,
    // Not changed for longer than the report's age.
    Old,
    // The one-time code's secret is kept beside the password: whoever opens
    // the vault has both factors.
    CodeBesidePassword,
};

// Under this estimate a password counts as weak: below it, an attacker
// with a copy of a site's hashes guesses it within days.
inline constexpr double WEAK_BELOW_BITS = 50;

struct HealthFinding {
    Finding kind = Finding::Exposed;
    // Exposed: how often it was seen.
    std::uint64_t count = 0;
    // Reused: the other entries' keys.
    std::vector<std::string> others;
    // Weak: the estimate.
    double bits = 0;
    // Insecure: the address.
    std::string url;
    // Old: when the password was last changed; Expired: when the entry
    // expired (seconds since the epoch).
    std::int64_t changed = 0;
};

struct EntryHealth {
    std::string key;
    std::vector<HealthFinding> findings;
};

struct HealthRules {
    // Seconds since the epoch; a time after it counts as it.
    std::int64_t now = 0;
    // A password older than this many seconds is old.
    std::int64_t older_than = 365 * 24 * 3600;
    // The Pwned Passwords file, when one was given.
    const RangeReader* pwned = nullptr;
};

struct HealthReport {
    std::size_t entries = 0;
    // Entries with findings, the most urgent first, then in key order.
    std::vector<EntryHealth> findings;
    // Why the Pwned Passwords file could not be searched to its end; no
    // finding of it is then made.
    std::optional<PwnedLookup::Outcome> pwned_problem;
};

HealthReport check_health(const Database& table, const HealthRules& rules);

}  // namespace vardeko
