#pragma once

// Merging another copy of the vault that need not share a base with this
// one (a sync client's conflict copy, a backup, another machine's vault):
// without a base, the times each entry records of its fields decide, and
// deletions count only where the entry was not changed after them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/secret.h"
#include "vault/database.h"
#include "vault/entry_details.h"

namespace vardeko {

struct CopyMergeRules {
    // The vault is sealed: it keeps details, and ':' and ',' in keys and
    // passwords. A legacy one keeps keys and passwords without them.
    bool keeps_details = true;
    // Seconds since the epoch: when a password that lost was replaced, for
    // an entry that kept no time of its own.
    std::int64_t now = 0;
};

// An entry to file as the merge leaves it.
struct CopiedEntry {
    std::string key;
    Secret password;
    // Encoded (entry_details.h); empty when the vault keeps none.
    Secret details;
};

// What merging the other copy would do, touching neither table; each list
// in key order.
struct CopyMerge {
    // Only in the other copy, and not deleted here after it last changed:
    // as the other copy holds them.
    std::vector<CopiedEntry> added;
    // On both sides and different, where the merge changes this side's
    // entry: field by field, each field as the side that changed it later
    // holds it; a side that lost a change of its own in the history whole.
    std::vector<CopiedEntry> changed;
    // Only here, and deleted in the other copy after they last changed
    // here; with the time of that deletion.
    std::vector<std::pair<std::string, std::int64_t>> deleted;
    // What stays as this side holds it: equal entries, entries this side
    // holds the later of, and entries only here.
    std::vector<std::string> kept;
    // The other copy's entries that this side deleted after they last
    // changed there: they stay deleted.
    std::vector<std::string> stay_deleted;
    // The other copy's deletions this side does not know, of keys the
    // merge leaves without an entry.
    Deletions deletions;
    // What of the other copy's entries taken the vault cannot keep (user
    // name, URL, notes, group, one-time code, the user's own; tags, expiry
    // dates, attachments, earlier versions).
    DetailsLeftOut left_out;
    // Entries of the other copy not taken into a legacy vault: their key
    // or password holds a separator it cannot store.
    std::vector<std::string> not_storable;
    // Entries of the other copy not taken into a legacy vault as they have
    // no password, which the import does not file there either.
    std::vector<std::string> without_password;

    // Entries and deletions, of either side, whose times lay later than now
    // (CLOCK_ALLOWANCE past it): counted as now, so that a wrong clock
    // neither wins this merge nor every later one.
    std::vector<std::string> times_not_believed;
    // For each entry on both sides that they hold differently, which field
    // was taken from the other copy and which kept, as the later change of
    // each: "bank: password from the copy, url kept".
    std::vector<std::string> field_choices;
    // Fields of the other copy's entries named like a standard field (or
    // the password), renamed as they were read: "bank: URL as URL (2)".
    std::vector<std::string> renamed_fields;

    // Whether the merge changes any entry.
    bool takes_entries() const { return !added.empty() || !changed.empty() || !deleted.empty(); }
};

// `mine`: this vault's entries and deletions; `theirs`: the other copy's.
CopyMerge plan_copy_merge(const Database& mine, const Database& theirs, const CopyMergeRules& rules);

}  // namespace vardeko
