// Brings entries in from another keeper's CSV export: nothing changes
// before the user has seen what would and said yes; the vault is written
// at the next save, as after any other change.

#include "console/commands/commands.h"

#include <deque>
#include <limits>
#include <utility>

#include "console/commands/fields.h"
#include "console/commands/keepass.h"
#include "console/commands/shared.h"
#include "vault/ascii_case.h"
#include "vault/bitwarden_json.h"
#include "vault/csv_import.h"
#include "vault/keepass_entries.h"
#include "vault/utf16_text.h"

namespace vardeko {

namespace {

// Lines of a list shown before the rest is counted, so that a file of
// thousands of rows does not scroll the summary away.
const std::size_t LINES_LISTED = 20;

}  // namespace

std::vector<std::string> import_summary(const ImportPlan& plan) {
    std::vector<std::string> lines;
    lines.push_back(counted(plan.rows.size(), "entry", "entries") + " to import, " +
                    counted(plan.replacing.size(), "replaces an existing entry", "replace existing entries") + ", " +
                    (plan.unchanged > 0 ? std::to_string(plan.unchanged) + " unchanged, " : "") +
                    counted(plan.skipped.size(), "row", "rows") + " skipped");
    if (!plan.replacing.empty()) {
        std::string replaced = "Replaced: ";
        for (std::size_t i = 0; i < plan.replacing.size() && i < LINES_LISTED; ++i) {
            replaced += (i == 0 ? "" : ", ") + plan.replacing[i];
        }
        if (plan.replacing.size() > LINES_LISTED) {
            replaced += " and " + std::to_string(plan.replacing.size() - LINES_LISTED) + " more";
        }
        lines.push_back(replaced);
    }
    for (std::size_t i = 0; i < plan.skipped.size() && i < LINES_LISTED; ++i) {
        const SkippedRow& row = plan.skipped[i];
        lines.push_back("Skipped " + plan.row_name + " " + std::to_string(row.line) +
                        (row.key.empty() ? "" : " (" + row.key + ")") + ": " + row.why);
    }
    if (plan.skipped.size() > LINES_LISTED) {
        lines.push_back("and " + counted(plan.skipped.size() - LINES_LISTED, "more row", "more rows") + " skipped");
    }
    for (std::size_t i = 0; i < plan.partly_kept.size() && i < LINES_LISTED; ++i) {
        const SkippedRow& row = plan.partly_kept[i];
        lines.push_back("Imported " + plan.row_name + " " + std::to_string(row.line) + " (" + row.key +
                        ") without " + row.why);
    }
    if (plan.partly_kept.size() > LINES_LISTED) {
        lines.push_back("and " + counted(plan.partly_kept.size() - LINES_LISTED, "more entry", "more entries") +
                        " imported without something they hold");
    }
    if (plan.recycled > 0) {
        lines.push_back(counted(plan.recycled, "row", "rows") + " in the recycle bin " +
                        (plan.recycled == 1 ? "was" : "were") + " not imported");
    }
    if (plan.repeated > 0) {
        lines.push_back(counted(plan.repeated, "row repeats", "rows repeat") +
                        " an earlier row in every column and " + (plan.repeated == 1 ? "is" : "are") +
                        " imported once");
    }
    const std::pair<std::size_t, std::string> sealing_keeps[] = {
        {plan.separator_rows, " with ':' or ','"},
        {plan.passwordless_rows, " without a password"},
        {plan.non_ascii_rows, " with characters other than printable ASCII in the password"},
    };
    for (const auto& [count, which] : sealing_keeps) {
        if (count > 0) {
            lines.push_back("Sealing the vault first (seal) would keep the " + counted(count, "row", "rows") + which);
        }
    }
    if (!plan.renamed_fields.empty()) {
        std::string renamed = "Fields named like the standard ones were renamed: ";
        bool first = true;
        for (const auto& [change, rows] : plan.renamed_fields) {
            renamed += (first ? "" : ", ") + change + " (" + counted(rows, "row", "rows") + ")";
            first = false;
        }
        lines.push_back(renamed);
    }
    for (const std::string& remark : plan.remarks) {
        lines.push_back(remark);
    }
    if (plan.lost.any()) {
        lines.push_back(described(plan.lost) + " of " +
                        counted(plan.lost_field_rows, "entry", "entries") +
                        " cannot be kept in the legacy format; seal the vault first (seal) to keep them");
    }
    return lines;
}

namespace {

// The dialogue's words come from standard input, read ahead through its
// stream: the file is the rest of that stream, after the line that named
// it. A one-shot command reads none of it but the file.
Result read_import(Console& console, bool from_input, const std::string& path, Secret& text) {
    if (!from_input) {
        FileIdentity identity;
        return console.system.read_whole_file(path, text, identity);
    }
    if (!in_dialogue(console)) {
        return console.system.read_standard_input(text);
    }
    console.in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    Secret piece(64 * 1024, '\0');
    while (console.in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || console.in.gcount() > 0) {
        text.append(piece.data(), static_cast<std::size_t>(console.in.gcount()));
    }
    return Result::success();
}

// What a file that no export is made of is, for the message that refuses
// it: a person who picked the wrong file needs to know which one it was.
std::optional<std::string> not_an_export(std::string_view text, const std::string& path) {
    const std::string_view start = text.substr(0, 4096);
    static const std::string ONE_PASSWORD = "which vardeko cannot read; export a CSV file from 1Password and import that";
    if (start.starts_with("PK\x03\x04")) {
        // A 1PUX file is a zip archive whose first entries are these.
        const bool one_password_export = ends_with_ignoring_case(path, ".1pux") ||
                                         start.find("export.attributes") != std::string_view::npos ||
                                         start.find("export.data") != std::string_view::npos;
        return one_password_export ? "it is a 1Password export (1PUX), " + ONE_PASSWORD
                                   : std::string("it is a zip archive, not an export; unpack it and import the CSV file in it");
    }
    // 1Password's older interchange format: a JSON object a line, each
    // line after one of these.
    if (start.find("***5642bee8-a5ff-11dc-8314-0800200c9a66***") != std::string_view::npos) {
        return "it is a 1Password export (1PIF), " + ONE_PASSWORD;
    }
    if (start.find('\0') != std::string_view::npos) {
        return std::string("it is not a text file, so no CSV export, and of no other kind vardeko knows");
    }
    return std::nullopt;
}

// A file in UTF-16, as Excel's "Unicode Text" and PowerShell 5.1's `>` save
// it, is read as UTF-8 (`read_as` says so).
bool read_utf16(Console& console, const std::string& path, Secret& text, std::string& read_as) {
    if (!begins_as_utf16(text)) {
        return true;
    }
    Utf16Text converted = utf8_of_utf16(text);
    if (converted.fault_at) {
        say(console, "Cannot import " + path + ": it is UTF-16 text, but byte " + std::to_string(*converted.fault_at) +
                         " holds no character (half a surrogate pair, or a byte left over); save it again");
        return false;
    }
    text = std::move(converted.text);
    read_as = std::string("The file is UTF-16 (") + (converted.little_endian ? "little" : "big") +
              "-endian), as Excel's Unicode Text and PowerShell's > save it: read as such";
    return true;
}

// Exports are written in UTF-8. Spreadsheet programs on Windows save CSV
// files in the ANSI code page, which is then what the file is read in
// (`read_as` says so); elsewhere no one can tell the file's encoding, and
// a guess would file passwords that no longer match the sites'.
bool read_as_utf8(Console& console, const std::string& path, Secret& text, std::string& read_as) {
    const std::size_t line = first_line_not_utf8(text);
    if (line == 0) {
        return true;
    }
    Secret converted;
    std::string code_page;
    if (!console.system.text_of_ansi_code_page(text, converted, code_page)) {
        say(console, "Cannot import " + path + ": line " + std::to_string(line) +
                         " is not UTF-8 text; save the file as UTF-8 and import it again");
        return false;
    }
    text = std::move(converted);
    read_as = "The file is not UTF-8 (from line " + std::to_string(line) + "): it was read in " + code_page +
              ", the system's ANSI code page";
    return true;
}

}  // namespace

void take_import(Console& console, OpenVault& vault, const ImportPlan& plan) {
    const std::int64_t now = seconds_now(console.system);
    std::vector<Database::Entry> entries;
    entries.reserve(plan.rows.size());
    // The details of entries that are replaced, kept until filed: a deque
    // never moves them.
    std::deque<Secret, WipingAllocator<Secret>> replaced;
    for (const ImportPlan::Row& row : plan.rows) {
        const std::string_view key = plan.key_of(row);
        const std::string_view password = plan.password_of(row);
        const std::optional<Database::Entry> held = vault.table.entries().find_entry(key);
        if (!keeps_details(vault) || !held) {
            entries.push_back({key, password, plan.details_of(row)});
            continue;
        }
        const EntryDetails details = replaced_by_row(decode_details(plan.details_of(row)).value_or(EntryDetails()),
                                                     details_of(vault, key), held->password, password, now);
        replaced.push_back(encode_details(details));
        entries.push_back({key, password, replaced.back()});
    }
    vault.table.import(entries);
}

Step run_import(Console& console, OpenVault& vault) {
    std::optional<std::string> path = read_word(console, "(Import) Enter File Name: ", Asked::File);
    if (!path) {
        return Step::Continue;
    }
    const bool from_input = *path == "-";
    if (from_input) {
        if (console.system.input_is_terminal()) {
            say(console, "Cannot import standard input: it is the terminal; pipe the export into vardeko, or give "
                         "the file's name");
            return Step::Refused;
        }
        // Read to its end, the dialogue's input would leave no command to
        // save the entries with.
        if (in_dialogue(console)) {
            say(console, "Cannot import standard input here: the commands come from it; pipe the export into "
                         "vardeko import - instead, or give the file's name");
            return Step::Refused;
        }
        path = "standard input";
    }
    ImportPlan plan;
    std::string read_as;
    {
        Secret text;
        if (const Result read = read_import(console, from_input, *path, text); !read.ok()) {
            say(console, "Cannot import " + *path + ": " + read.problem);
            return Step::Refused;
        }
        if (is_keepass_file(text)) {
            KeePassDatabase database;
            std::string format;
            if (const std::optional<Step> step = open_keepass(console, vault, *path, text, "import", database, format)) {
                return *step;
            }
            plan = plan_keepass_import(database, vault.table.entries(), may_hold_separators(vault), format);
        } else {
            if (!read_utf16(console, *path, text, read_as)) {
                return Step::Refused;
            }
            if (const std::optional<std::string> what = not_an_export(text, *path)) {
                say(console, "Cannot import " + *path + ": " + *what);
                return Step::Refused;
            }
            if (begins_as_json_object(text)) {
                // JSON is UTF-8 by definition: the reader names the place
                // where it is not.
                plan = plan_bitwarden_import(text, vault.table.entries(), may_hold_separators(vault));
            } else {
                if (read_as.empty() && !read_as_utf8(console, *path, text, read_as)) {
                    return Step::Refused;
                }
                plan = plan_import(text, vault.table.entries(), may_hold_separators(vault));
            }
        }
    }
    if (!plan.fault.empty()) {
        say(console, "Cannot import " + *path + ": " + plan.fault);
        return Step::Refused;
    }
    say(console, "Read " + *path + " as " +
                     (plan.row_name != "line" ? plan.format
                                               : plan.format + "'s export" +
                                                     (plan.separator == ';'    ? ", its fields separated by semicolons"
                                                      : plan.separator == '\t' ? ", its fields separated by tabs"
                                                                               : "")));
    if (!read_as.empty()) {
        say(console, read_as);
    }
    for (const std::string& line : import_summary(plan)) {
        say(console, line);
    }
    if (plan.rows.empty()) {
        if (plan.unchanged > 0 && plan.skipped.empty()) {
            say(console, "The vault holds every entry of the file as it is; nothing was imported");
            note_already_so(console);
        } else {
            say(console, "Nothing was imported");
        }
        return Step::Continue;
    }
    // Standard input has gone to the file: the dialogue's question is
    // answered at the terminal, as a one-shot command's always is.
    const bool words_typed = console.words_typed;
    console.words_typed = words_typed || from_input;
    const std::optional<std::string> answer = read_answer(console, "Import them?: ");
    console.words_typed = words_typed;
    if (!answer || !is_yes(*answer)) {
        say(console, "Nothing was imported");
        return Step::Continue;
    }
    take_import(console, vault, plan);
    say(console, "Imported " + counted(plan.rows.size(), "entry", "entries"));
    return Step::Continue;
}

}  // namespace vardeko
