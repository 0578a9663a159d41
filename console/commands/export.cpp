// Writes every entry to a CSV file that other keepers import as it is.
// The file holds the passwords in plain text: it is written only after a
// question, created readable by the user alone, and a file already there
// is replaced only after a question of its own.

#include "console/commands/commands.h"

#include "vault/csv_import.h"

namespace vardeko {

Step run_export(Console& console, OpenVault& vault) {
    const std::optional<std::string> path = read_word(console, "(Export) Enter File Name: ");
    if (!path) {
        return Step::Continue;
    }
    std::optional<std::string> answer = read_word(console, "Write every password in plain text to " + *path + "?: ");
    if (!answer || !is_yes(*answer)) {
        say(console, "Nothing was exported");
        return Step::Continue;
    }
    Secret existing;
    FileIdentity identity;
    if (console.system.read_whole_file(*path, existing, identity).code != Result::Code::Missing) {
        existing = Secret();
        answer = read_word(console, *path + " exists. Replace it?: ");
        if (!answer || !is_yes(*answer)) {
            say(console, "Nothing was exported");
            return Step::Continue;
        }
    }
    FileIdentity written;
    const Result result = console.system.replace_file(*path, export_csv(vault.database), {}, written);
    if (!result.ok()) {
        say(console, "Could not export to " + *path + ": " + result.problem);
        return Step::Continue;
    }
    say(console, "Exported " + std::to_string(vault.database.size()) +
                     (vault.database.size() == 1 ? " entry" : " entries") + " to " + *path);
    return Step::Continue;
}

}  // namespace vardeko
