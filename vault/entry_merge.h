#pragma once

// Merging two versions of one entry that both sides changed since a
// common base: field by field, so that two runs that changed different
// fields both keep theirs.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/secret.h"

namespace vardeko {

// An entry's password and encoded details, as the table holds them.
struct EntryState {
    std::string_view password;
    std::string_view details;
    bool operator==(const EntryState&) const = default;
};

struct MergedEntry {
    Secret password;
    Secret details;
    // Some field was changed both ways: this side's value stands, and a
    // password of the other side's went into the history.
    bool conflict = false;
    // Those fields, by name, the password first.
    std::vector<std::string> conflicts;
};

// `base`: the entry before either side changed it; none when neither had
// it. A field only one side changed takes that side's value; one both
// changed keeps `mine`'s. The times are the earliest creation and the
// latest change; the histories are joined by time, and with
// `keep_lost_password` the other side's password goes into the history
// when both changed it (a legacy vault has no history to keep it in).
MergedEntry merge_entry(const std::optional<EntryState>& base, const EntryState& mine, const EntryState& theirs,
                        bool keep_lost_password);

}  // namespace vardeko
