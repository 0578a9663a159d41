#pragma once

// What a KeePass database's entries become in vardeko's table, and back:
// the one place that maps KeePass's strings, groups, times, tags, expiry,
// attachments and history to an entry's fields. What an entry cannot keep
// (icons, auto-type, attachments whose bytes the file lacks) is named per
// entry by the import's plan, never dropped without a word.

#include <cstdint>
#include <string>
#include <string_view>

#include "vault/csv_import.h"
#include "vault/database.h"
#include "vault/keepass_model.h"

namespace vardeko {

// The root group's name in what vardeko writes, as KeePassXC names it.
inline constexpr std::string_view KEEPASS_ROOT = "Root";

// Plans the import of `database` into `vault`, as plan_import does for a
// CSV file (`sealed` likewise); `format` names the file in the summary.
// Entries are counted in document order for the summary's lines.
ImportPlan plan_keepass_import(const KeePassDatabase& database, const Database& vault, bool sealed,
                               std::string format);

// `database` as another copy of `vault`, for merge: its entries as an
// import into an empty vault would file them (`sealed` as there), and its
// deletions of the vault's entries, matched by the UUID the export gives
// each key: the objects it deleted, and the entries in its recycle bin
// (deleted when they moved there).
Database keepass_as_copy(const KeePassDatabase& database, const Database& vault, bool sealed);

// Every entry of `vault` as a KeePass database: groups from the entries'
// group paths, each field where the reader takes it from, attachments as
// the database's binaries, earlier versions whole. `now` stands for times an entry has not got.
KeePassDatabase keepass_of_vault(const Database& vault, std::int64_t now);

}  // namespace vardeko
