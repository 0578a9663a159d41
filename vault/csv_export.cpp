// vardeko's CSV export: KeePassXC's columns in its order, then a column
// for each name of a field of the entries' own.

#include <map>
#include <string>
#include <utility>

#include "vault/csv.h"
#include "vault/csv_columns.h"
#include "vault/entry_details.h"

namespace vardeko {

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
        const std::string_view standard[] = {group, entry.key, details.username, entry.password, details.url,
                                             details.notes, details.otp, "", modified, created};
        std::copy(std::begin(standard), std::end(standard), cells.begin());
        for (const CustomField& field : details.custom) {
            cells[own.at({field.name, field.secret})] = field.value;
        }
        append_csv_row(out.text, cells);
    }
    return out;
}

}  // namespace vardeko
