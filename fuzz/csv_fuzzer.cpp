// Feeds the CSV import any bytes. Whatever it plans to file must survive
// the way out and back in: exported and imported again, it is the same
// table, details and all where the vault keeps them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vault/csv_import.h"

using namespace vardeko;

namespace {

// The export writes fields of the entries' own in the order of their
// names, the import in the order of the columns, and has no column for
// tags (a Bitwarden favorite's): a table as the export gives it back.
Database filed(const ImportPlan& plan) {
    Database table;
    for (const ImportPlan::Row& row : plan.rows) {
        EntryDetails details = decode_details(plan.details_of(row)).value_or(EntryDetails());
        details.tags.clear();
        std::sort(details.custom.begin(), details.custom.end(), [](const CustomField& left, const CustomField& right) {
            return left.name != right.name ? left.name < right.name : left.secret < right.secret;
        });
        table.set(plan.key_of(row), plan.password_of(row), encode_details(details));
    }
    return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view csv(reinterpret_cast<const char*>(data), size);
    for (const bool sealed : {false, true}) {
        const Database table = filed(plan_import(csv, Database{}, sealed));
        const CsvExport exported = export_csv(table);
        const ImportPlan again = plan_import(exported.text, Database{}, sealed);
        if (!exported.fault.empty() || filed(again) != table || (!table.empty() && !again.skipped.empty())) {
            __builtin_trap();
        }
    }
    return 0;
}
