#pragma once

// A save's merge with the file another run saved since this run read it:
// three ways, against the table as this run found it, so that each run
// keeps what it changed and takes what only the other changed.

#include <map>
#include <string>
#include <vector>

#include "vault/database.h"

namespace vardeko {

// What a merge did with a key that the other side changed since this run's
// base (the file as this run last read or wrote it).
enum class Took { New, Changed, Deleted };

struct TakenKey {
    std::string key;
    Took how;
    bool operator==(const TakenKey&) const = default;
};

struct MergeResult {
    // Keys whose state in the other side's file is taken: new there,
    // changed there, or deleted there; in key order.
    std::vector<TakenKey> taken;
    // Keys that both sides changed since the base, each its own way: this
    // run's value of each field both changed (or its deletion) stands, and
    // the other side's password goes into the entry's history.
    std::vector<std::string> both_changed;
    // For each of those that both sides still hold, the fields both
    // changed (a legacy vault's entry: its password).
    std::map<std::string, std::vector<std::string>, ByteOrder> fields_both_changed;
};

// A three-way merge of `mine` with the other side's table `theirs`. The
// base is `mine` as it was before `changes` (each changed key's earlier
// state, or none): a key this run did not change takes its state in
// `theirs`, value or absence; a key this run changed keeps this run's
// state, field by field where both sides hold the entry (entry_merge.h).
// Deletions are joined. `keep_lost_passwords`: the entries keep history,
// where a password that lost goes. On running out of memory `mine` is as
// it was.
MergeResult merge_runs(Database& mine, const Database& theirs, const Changes& changes, bool keep_lost_passwords);

}  // namespace vardeko
