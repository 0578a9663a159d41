// Writes every entry to a CSV file that other keepers import as it is, or
// to a KeePass database (keepass.h) when the name ends in .kdbx.
// The file holds the passwords in plain text: it is written only after a
// question, created readable by the user alone, and a file already there
// is replaced only after a question of its own.

#include "console/commands/commands.h"
#include "console/commands/keepass.h"
#include "console/commands/shared.h"

#include "vault/csv_import.h"
#include "vault/vault_file.h"

namespace vardeko {

namespace {

// A one-shot export to standard output, for a pipe or a file the shell
// opened: never onto a screen.
Step export_to_data(Console& console, OpenVault& vault) {
    if (console.data == nullptr || console.data_on_screen) {
        say(console, "The export is written to standard output only when it goes to a file or a pipe, not to a "
                     "screen");
        return Step::Refused;
    }
    const std::optional<std::string> answer =
        read_answer(console, "Write every password in plain text to standard output?: ");
    if (!answer || !is_yes(*answer)) {
        say(console, "Nothing was exported");
        return Step::Continue;
    }
    const CsvExport csv = export_csv(vault.table.entries());
    if (!csv.fault.empty()) {
        say(console, "Could not export to standard output: " + csv.fault);
        return Step::Refused;
    }
    console.data->write(csv.text.data(), static_cast<std::streamsize>(csv.text.size()));
    console.data->flush();
    if (!*console.data) {
        say(console, "Could not export to standard output");
        return Step::Refused;
    }
    say(console, "Exported " + counted(vault.table.entries().size(), "entry", "entries") + " to standard output");
    return Step::Continue;
}

}  // namespace

Step run_export(Console& console, OpenVault& vault) {
    std::optional<std::string> path = read_word(console, "(Export) Enter File Name: ", Asked::File);
    if (!path) {
        return Step::Continue;
    }
    // --format names what the file's name does not say.
    std::optional<bool> keepass;
    if (*path == "--format") {
        const std::optional<std::string> format = read_word(console, "(Export) Format (csv or kdbx): ");
        if (!format) {
            return Step::Continue;
        }
        if (*format != "csv" && *format != "kdbx") {
            say(console, "export writes csv or kdbx, not " + *format + "; nothing was exported");
            return Step::Refused;
        }
        keepass = *format == "kdbx";
        if (!(path = read_word(console, "(Export) Enter File Name: ", Asked::File))) {
            return Step::Continue;
        }
    }
    if (*path == "-" && keepass.value_or(false)) {
        say(console, "A KeePass database is written to a file, not to standard output; nothing was exported");
        return Step::Refused;
    }
    if (*path == "-" && console.data != nullptr) {
        return export_to_data(console, vault);
    }
    // Replaced by plain text, the vault would be gone, and the next start
    // would call its master password wrong.
    if (absolute_file_path(*path, console.system) == absolute_file_path(vault.path, console.system)) {
        say(console, *path + " is the vault file itself; nothing was exported");
        return Step::Refused;
    }
    if (keepass.value_or(names_keepass_database(*path))) {
        return export_keepass(console, vault, *path);
    }
    std::optional<std::string> answer = read_answer(console, "Write every password in plain text to " + *path + "?: ");
    if (!answer || !is_yes(*answer)) {
        say(console, "Nothing was exported");
        return Step::Continue;
    }
    if (console.system.file_status(*path).code != Result::Code::Missing) {
        answer = read_answer(console, *path + " exists. Replace it?: ");
        if (!answer || !is_yes(*answer)) {
            say(console, "Nothing was exported");
            return Step::Continue;
        }
    }
    const CsvExport csv = export_csv(vault.table.entries());
    if (!csv.fault.empty()) {
        say(console, "Could not export to " + *path + ": " + csv.fault);
        return Step::Refused;
    }
    FileIdentity written;
    const Result result = console.system.replace_file(*path, csv.text, {}, written);
    if (!result.ok()) {
        say(console, "Could not export to " + *path + ": " + result.problem);
        return Step::Refused;
    }
    say(console, "Exported " + counted(vault.table.entries().size(), "entry", "entries") + " to " + *path);
    return Step::Continue;
}

}  // namespace vardeko
