#pragma once

// Entries from other keepers' CSV exports, and from vardeko's own export
// (csv_columns.h), told apart by their header rows: every column goes into
// the entry, where the vault keeps details.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vault/csv_columns.h"
#include "vault/database.h"
#include "platform/secret.h"

namespace vardeko {

struct SkippedRow {
    // The row's first line in the file.
    std::size_t line = 0;
    // The key it would have had; empty when it has none.
    std::string key;
    std::string why;
};

// What an import would do, worked out before anything changes.
struct ImportPlan {
    // Why nothing at all can be imported (a header vardeko does not know, a
    // fault in the CSV); empty when the plan stands.
    std::string fault;
    // Whose export the file is, for the summary ("Bitwarden").
    std::string format;
    // What its fields are separated by: a comma, or as a spreadsheet saved
    // it, a semicolon or a tab.
    char separator = ',';
    // The rows to file, keys ascending, each once: where each one's key,
    // password and encoded details (none unless `sealed`) are in `bytes`.
    struct Row {
        std::size_t key_at = 0;
        std::size_t key_size = 0;
        std::size_t password_at = 0;
        std::size_t password_size = 0;
        std::size_t details_at = 0;
        std::size_t details_size = 0;
    };
    std::vector<Row> rows;
    Secret bytes;
    // Keys of `rows` that the vault holds already with another password or
    // other fields: they are replaced. Ascending.
    std::vector<std::string> replacing;
    // In the file's order.
    std::vector<SkippedRow> skipped;
    // What `line` counts in `skipped` and `partly_kept`: lines of a CSV
    // file, entries of a KeePass database.
    std::string row_name = "line";
    // Rows filed without something they hold that vardeko's entries cannot
    // keep (an attachment, tags): `why` names what. In the file's order.
    std::vector<SkippedRow> partly_kept;
    // How many of `skipped` a sealed vault would take: with ',' or ':', with
    // no password, with a password of other than printable ASCII.
    std::size_t separator_rows = 0;
    std::size_t passwordless_rows = 0;
    std::size_t non_ascii_rows = 0;
    // Rows in a recycle bin, which were deleted in the keeper: not filed.
    std::size_t recycled = 0;
    // Rows alike in every column to an earlier one: filed once.
    std::size_t repeated = 0;
    // Rows whose key holds their password (and, where the vault keeps
    // details, every field of theirs) already: nothing to file.
    std::size_t unchanged = 0;
    // Without `sealed`: what of `rows` the vault cannot keep (fields, tags,
    // expiry dates, attachments, earlier versions), and of how many rows.
    DetailsLeftOut lost;
    std::size_t lost_field_rows = 0;
    // What the summary says of the file beyond its rows: what a setting of
    // the keeper's becomes where vardeko has none of its kind.
    std::vector<std::string> remarks;
    // Fields of the rows' own named like a standard field (or the
    // password), renamed ("url as url (2)"), with how many rows had each.
    std::map<std::string, std::size_t> renamed_fields;

    std::string_view key_of(const Row& row) const { return {bytes.data() + row.key_at, row.key_size}; }
    std::string_view password_of(const Row& row) const { return {bytes.data() + row.password_at, row.password_size}; }
    std::string_view details_of(const Row& row) const { return {bytes.data() + row.details_at, row.details_size}; }
};

// The first line of `text` that is not UTF-8; 0 when all of it is.
std::size_t first_line_not_utf8(std::string_view text);

// Plans the import of `csv` into `vault`. `sealed`: the vault is (or will
// be) written sealed, which holds any text in keys and passwords, ',' and
// ':' among it, and empty passwords, and keeps details; the legacy format
// takes printable ASCII without them, and keys and passwords alone.
ImportPlan plan_import(std::string_view csv, const Database& vault, bool sealed);

// What an entry holding `held` and `held_password` becomes when a row of
// an import with `row` and `password` replaces it, `now`: the row's
// fields, the earlier passwords with the one replaced, the times the row
// gives (else the entry's creation, and now), and a field the entry marked
// secret stays so.
EntryDetails replaced_by_row(EntryDetails row, const EntryDetails& held, std::string_view held_password,
                             std::string_view password, std::int64_t now);

// What the summary says of `items` that Bitwarden asks the master password
// again for before it shows a secret.
std::string reprompt_remark(std::size_t items);

// The key a row without a title is filed under: the host of its address
// ("https://user@mail.example.com:443/login" gives "mail.example.com");
// empty when there is none.
std::string host_of(std::string_view url);

}  // namespace vardeko
