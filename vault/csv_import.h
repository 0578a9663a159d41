#pragma once

// Passwords from other keepers' CSV exports, and vardeko's own export.
//
// The export is a CSV file whose header other keepers' imports take
// without mapping columns: Title (the login key), Username, Password, URL
// and Notes. The import reads that, and the exports of KeePassXC,
// Bitwarden, Chrome and Firefox, told apart by their header rows.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "vault/database.h"
#include "platform/secret.h"

namespace vardeko {

inline constexpr std::string_view EXPORT_HEADER = "\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\"\r\n";

// Every entry as a row under EXPORT_HEADER, in key order.
Secret export_csv(const Database& database);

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
    // The rows to file, keys ascending, each once: where each one's key
    // and password are in `bytes`.
    struct Row {
        std::size_t key_at = 0;
        std::size_t key_size = 0;
        std::size_t password_at = 0;
        std::size_t password_size = 0;
    };
    std::vector<Row> rows;
    Secret bytes;
    // Keys of `rows` that the vault holds already under another password:
    // their passwords are replaced. Ascending.
    std::vector<std::string> replacing;
    // In the file's order.
    std::vector<SkippedRow> skipped;
    // How many of `skipped` a sealed vault would take: with ',' or ':', with
    // no password, with a password of other than printable ASCII.
    std::size_t separator_rows = 0;
    std::size_t passwordless_rows = 0;
    std::size_t non_ascii_rows = 0;
    // Rows in a recycle bin, which were deleted in the keeper: not filed.
    std::size_t recycled = 0;
    // Rows alike in every column to an earlier one: filed once.
    std::size_t repeated = 0;
    // Rows whose key holds their password already: nothing to file.
    std::size_t unchanged = 0;

    std::string_view key_of(const Row& row) const { return {bytes.data() + row.key_at, row.key_size}; }
    std::string_view password_of(const Row& row) const { return {bytes.data() + row.password_at, row.password_size}; }
};

// Plans the import of `csv` into `vault`. `sealed`: the vault is (or will
// be) written sealed, which holds any text in keys and passwords, ',' and
// ':' among it, and empty passwords; the legacy format takes printable
// ASCII without them.
ImportPlan plan_import(std::string_view csv, const Database& vault, bool sealed);

// The key a row without a title is filed under: the host of its address
// ("https://user@mail.example.com:443/login" gives "mail.example.com");
// empty when there is none.
std::string host_of(std::string_view url);

}  // namespace vardeko
