#pragma once

// Two versions of the vault file merged against their common base, as a
// version control system asks when both branches changed the file: what
// each side changed stays, and where both changed one field of an entry
// the later change wins and the earlier password goes into the history.

#include <cstdint>
#include <string>
#include <vector>

#include "vault/database.h"
#include "vault/run_merge.h"

namespace vardeko {

struct BothChanged {
    std::string key;
    // The fields both changed, the password first; empty when one side
    // deleted the entry and the other changed it.
    std::vector<std::string> fields;
    // Whose change won: theirs, being the later, or ours.
    bool theirs_won = false;
    // The entry is deleted in the merge.
    bool deleted = false;
};

struct ThreeWayMerge {
    Database merged;
    // What the merge took from theirs alone, in key order.
    std::vector<TakenKey> taken;
    // Keys both sides changed, each its own way, in key order.
    std::vector<BothChanged> both_changed;
    // Keys whose merged entry holds changes of both sides, to different
    // fields, in key order.
    std::vector<std::string> combined;
    // Keys whose password both sides changed where the vault keeps no
    // times or history to decide by and keep the other in (the legacy
    // format): the merge cannot decide them, and `merged` is not to be
    // written.
    std::vector<std::string> undecided;
};

// `keeps_details`: the merge is written sealed, with times and history.
// `now`: seconds since the epoch; a side's time later than now (and
// CLOCK_ALLOWANCE) counts as now, so that a wrong clock does not win.
ThreeWayMerge merge_versions(const Database& base, const Database& ours, const Database& theirs, bool keeps_details,
                             std::int64_t now);

}  // namespace vardeko
