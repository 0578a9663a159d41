// vardeko's CSV export: KeePassXC's columns in its order, then a column
// for each name of a field of the entries' own.

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <utility>

#include "vault/csv.h"
#include "vault/csv_columns.h"
#include "vault/entry_details.h"

namespace vardeko {

namespace {

constexpr bool every_field_has_a_column() {
    return std::all_of(std::begin(STANDARD_FIELDS), std::end(STANDARD_FIELDS), [](const FieldRow& row) {
        return std::find(std::begin(EXPORT_COLUMNS), std::end(EXPORT_COLUMNS), row.export_column) !=
               std::end(EXPORT_COLUMNS);
    });
}
static_assert(every_field_has_a_column(), "each standard field has its column in the export");

}  // namespace

CsvExport export_csv(const Database& database) {
    // Each name of a field of the entries' own, secret or not, is a
    // column of its own, and where it is among them.
    std::map<std::pair<std::string, bool>, std::size_t> own;
    for (const Database::Entry entry : database) {
        const EntryDetails details = decode_details(entry.details).value_or(EntryDetails());
        for (const CustomField& field : details.custom) {
            own.try_emplace({field.name, field.secret}, 0);
            if (own.size() > MAX_OWN_COLUMNS) {
                return {{}, "the entries have fields of more than " + std::to_string(MAX_OWN_COLUMNS) +
                                " names of their own, more than a row of the export holds"};
            }
        }
    }
    std::vector<std::string> names;
    for (auto& [name, place] : own) {
        place = std::size(EXPORT_COLUMNS) + names.size();
        names.push_back(name.first + (name.second ? std::string(SECRET_MARK) : ""));
    }
    std::vector<std::string_view> cells(std::begin(EXPORT_COLUMNS), std::end(EXPORT_COLUMNS));
    cells.insert(cells.end(), names.begin(), names.end());
    CsvExport out;
    append_csv_row(out.text, cells);
    for (const Database::Entry entry : database) {
        const EntryDetails details = decode_details(entry.details).value_or(EntryDetails());
        Secret group(EXPORT_ROOT);
        if (!details.group.empty()) {
            group += '/';
            group += details.group;
        }
        const std::string modified = iso_time(details.modified);
        const std::string created = iso_time(details.created);
        cells.assign(cells.size(), std::string_view());
        const auto put = [&cells](std::string_view column, std::string_view value) {
            cells[static_cast<std::size_t>(std::find(std::begin(EXPORT_COLUMNS), std::end(EXPORT_COLUMNS), column) -
                                           std::begin(EXPORT_COLUMNS))] = value;
        };
        for (const FieldRow& row : STANDARD_FIELDS) {
            put(row.export_column, details.*row.value);
        }
        // The group sits under the root group, as KeePassXC writes it.
        put("Group", group);
        put("Title", entry.key);
        put("Password", entry.password);
        put("Last Modified", modified);
        put("Created", created);
        for (const CustomField& field : details.custom) {
            cells[own.at({field.name, field.secret})] = field.value;
        }
        append_csv_row(out.text, cells);
    }
    return out;
}

}  // namespace vardeko
