/*
 * Keeps, beside the table, a log of what each changed key held before its first change. set,
 * erase, rename and import share one order: take the pending file digest, log the keys, then alter
 * the table, because the first two steps read what the last overwrites. merge hands the log to
 * merge_runs, and saved empties it.
 */
#include "vault/tracked_table.h"

#include <optional>

#include "vault/legacy_format.h"

namespace vardeko {

void TrackedTable::digest_file_later(std::string_view password) {
    digest_password_ = Secret(password);
    file_digest_.reset();
}

// A non-empty password is what marks the digest as pending. It is dropped after one attempt, even
// when the table has no file bytes to give and the digest stays none.
void TrackedTable::keep_file_digest() {
    if (digest_password_.empty()) {
        return;
    }
    if (const std::optional<std::string_view> bytes = entries_.file_as_read()) {
        file_digest_ = digest_of_file(digest_password_, *bytes);
    }
    digest_password_ = Secret();
}

std::optional<std::size_t> TrackedTable::file_digest() {
    keep_file_digest();
    return file_digest_;
}

void TrackedTable::note(std::string_view key) {
    // Only the first change counts: a password going from a to b to c keeps a in the log.
    if (changes_.find(key) != changes_.end()) {
        return;
    }
    const std::optional<Database::Entry> before = entries_.find_entry(key);
    changes_.emplace(Secret(key), before ? std::optional<Before>(Before{Secret(before->password),
                                                                        Secret(before->details)})
                                         : std::nullopt);
}

void TrackedTable::set(std::string_view key, std::string_view password, std::string_view details) {
    keep_file_digest();
    note(key);
    entries_.set(key, password, details);
}

bool TrackedTable::erase(std::string_view key, std::int64_t when) {
    keep_file_digest();
    if (!entries_.contains(key)) {
        return false;
    }
    note(key);
    if (when != 0) {
        entries_.note_deleted(key, when);
    }
    return entries_.erase(key);
}

bool TrackedTable::rename(std::string_view from, std::string_view to, std::int64_t when) {
    keep_file_digest();
    if (!entries_.contains(from)) {
        return false;
    }
    note(from);
    note(to);
    if (when != 0 && from != to) {
        entries_.note_deleted(from, when);
    }
    return entries_.rename(from, to);
}

void TrackedTable::import(const std::vector<Database::Entry>& entries) {
    keep_file_digest();
    for (const Database::Entry& entry : entries) {
        note(entry.key);
    }
    entries_.set_all(entries);
}

void TrackedTable::join_deletions(const Deletions& deletions) {
    for (const auto& [key, when] : deletions) {
        const auto known = entries_.deletions().find(key);
        // Of two times the later is kept: with 200 known, 150 is ignored and 250 replaces it.
        if (!entries_.contains(key) && (known == entries_.deletions().end() || known->second < when)) {
            entries_.note_deleted(key, when);
        }
    }
}

MergeResult TrackedTable::merge(const Database& theirs, bool keep_lost_passwords) {
    keep_file_digest();
    return merge_runs(entries_, theirs, changes_, keep_lost_passwords);
}

void TrackedTable::saved() {
    changes_.clear();
    // The digest, taken or pending, describes the file as it was read, not the one just saved.
    digest_password_ = Secret();
    file_digest_.reset();
}

}  // namespace vardeko
