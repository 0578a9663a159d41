/*
 * Lists the vault's keys on the data output, as one JSON object under --json and through
 * print_keys otherwise.
 */
#include "console/commands/commands.h"

#include "console/json.h"

namespace vardeko {

Step run_print(Console& console, OpenVault& vault) {
    if (option_given(console, "--json")) {
        std::string document = "{\"keys\":[";
        bool first = true;
        for (const Database::Entry entry : vault.table.entries()) {
            // The comma goes before every key but the first, so an empty vault still gives
            // {"keys":[]}.
            document += first ? "" : ",";
            first = false;
            append_json_string(document, entry.key);
        }
        data_out(console) << document << "]}\n" << std::flush;
        return Step::Continue;
    }
    print_keys(data_out(console), vault.table.entries(), data_is_shown(console));
    return Step::Continue;
}

}  // namespace vardeko
