// Feeds the CSV import any bytes. Whatever it plans to file must survive
// the way out and back in: exported and imported again, it is the same
// table.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vault/csv_import.h"

using namespace vardeko;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view csv(reinterpret_cast<const char*>(data), size);
    const ImportPlan plan = plan_import(csv, Database{}, false);
    Database table;
    for (const ImportPlan::Row& row : plan.rows) {
        table.set(plan.key_of(row), plan.password_of(row));
    }
    const ImportPlan again = plan_import(export_csv(table), Database{}, false);
    Database back;
    for (const ImportPlan::Row& row : again.rows) {
        back.set(again.key_of(row), again.password_of(row));
    }
    if (back != table || (!table.empty() && !again.skipped.empty())) {
        __builtin_trap();
    }
    return 0;
}
