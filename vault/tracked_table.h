#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "vault/database.h"
#include "vault/run_merge.h"

namespace vardeko {

// The entries of an open vault together with what this run changed of them
// since it last saved. Every change goes through here and records itself
// before it touches the table: a change left out of the log would lose to
// another run's save of the same key at the next merge, without a word.
class TrackedTable {
public:
    TrackedTable() = default;
    // The entries as a file held them: nothing changed yet.
    explicit TrackedTable(Database entries) : entries_(std::move(entries)) {}

    const Database& entries() const { return entries_; }

    // Whether this run changed any entry since it last saved.
    bool changed() const { return !changes_.empty(); }

    // What each changed key held before this run's first change of it
    // since the last save (none when it held nothing).
    const Changes& changes() const { return changes_; }

    // As Database's set, erase and rename. `when` (seconds since the
    // epoch) is remembered as the time the key was deleted, for merging
    // another copy of the vault; 0 remembers nothing, as a legacy vault
    // cannot keep it.
    void set(std::string_view key, std::string_view password, std::string_view details = {});
    bool erase(std::string_view key, std::int64_t when = 0);
    // Both keys change: the old one must not come back from another run's
    // save, and the new one holds this run's entry.
    bool rename(std::string_view from, std::string_view to, std::int64_t when = 0);

    // Files many entries at once, as Database's set_all (keys ascending,
    // each once).
    void import(const std::vector<Database::Entry>& entries);

    // Remembers the deletions of another copy of the vault, of keys this
    // table holds no entry under, where this table knows of none as late.
    // No entry changes, so nothing is logged: the keys stay the other
    // runs' to file again.
    void join_deletions(const Deletions& deletions);

    // Takes in another run's save of the file, `theirs`: a key this run
    // changed keeps this run's state, any other takes its state there.
    MergeResult merge(const Database& theirs, bool keep_lost_passwords);

    // The file holds these entries now: from here on another run's later
    // save of a key stands unless this run changes it again, and this
    // table is the base of the next merge.
    void saved();

    // The entries were read from a legacy file under `password`, whose
    // decrypted bytes the table holds (Database::file_as_read): the file's
    // digest is taken from them when it is first asked for, or before the
    // first change would wipe some of them, not at every open.
    void digest_file_later(std::string_view password);
    // That digest; none when digest_file_later was not called since the
    // table last saved.
    std::optional<std::size_t> file_digest();

private:
    Database entries_;
    Changes changes_;
    // Set while the file's digest is yet to be taken.
    Secret digest_password_;
    std::optional<std::size_t> file_digest_;

    // Takes the file's digest, if it is yet to be taken, before a change.
    void keep_file_digest();

    // Remembers what `key` held before this run's first change of it.
    void note(std::string_view key);
};

}  // namespace vardeko
