/*
 * Edits reach the wrapped table only after note has logged each key's earlier state; merge passes
 * that log on, and saved empties it.
 */
#include "vault/tracked_table.h"

#include <optional>

namespace vardeko {

void TrackedTable::note(std::string_view key) {
    // The first logged value stays: setting a key from x to y, then z, still logs x.
    if (changes_.find(key) != changes_.end()) {
        return;
    }
    const std::optional<std::string_view> before = entries_.find(key);
    changes_.emplace(Secret(key), before ? std::optional<Secret>(Secret(*before)) : std::nullopt);
}

void TrackedTable::set(std::string_view key, std::string_view password) {
    note(key);
    entries_.set(key, password);
}

bool TrackedTable::erase(std::string_view key) {
    // An absent key is not logged, so a failed erase leaves changed() as it was.
    if (!entries_.contains(key)) {
        return false;
    }
    note(key);
    return entries_.erase(key);
}

bool TrackedTable::rename(std::string_view from, std::string_view to) {
    if (!entries_.contains(from)) {
        return false;
    }
    note(from);
    note(to);
    return entries_.rename(from, to);
}

void TrackedTable::import(const std::vector<Database::Entry>& entries) {
    for (const Database::Entry& entry : entries) {
        note(entry.key);
    }
    entries_.set_all(entries);
}

MergeResult TrackedTable::merge(const Database& theirs) {
    // No note here: entries taken from theirs are not this run's changes.
    return entries_.merge(theirs, changes_);
}

void TrackedTable::saved() {
    changes_.clear();
}

}  // namespace vardeko
