// Brings entries in from another keeper's CSV export: nothing changes
// before the user has seen what would and said yes; the vault is written
// at the next save, as after any other change.

#include "console/commands/commands.h"

#include "console/commands/shared.h"
#include "vault/csv_import.h"

namespace vardeko {

namespace {

// Lines of a list shown before the rest is counted, so that a file of
// thousands of rows does not scroll the summary away.
const std::size_t LINES_LISTED = 20;

}  // namespace

// The first line is there even when all counts are zero. Both lists stop at LINES_LISTED: 23
// replaced keys show 20 names and " and 3 more". Nothing is changed here, so the summary can be
// shown before the question.
std::vector<std::string> import_summary(const ImportPlan& plan) {
    std::vector<std::string> lines;
    lines.push_back(counted(plan.rows.size(), "entry", "entries") + " to import, " +
                    counted(plan.replacing.size(), "replaces an existing entry", "replace existing entries") + ", " +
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
        // The key is put in brackets only when the row has one.
        lines.push_back("Skipped line " + std::to_string(row.line) + (row.key.empty() ? "" : " (" + row.key + ")") +
                        ": " + row.why);
    }
    // The first line already gave the full count of skipped rows; this one counts just those not
    // listed, 5 of 25.
    if (plan.skipped.size() > LINES_LISTED) {
        lines.push_back("and " + counted(plan.skipped.size() - LINES_LISTED, "more row", "more rows") + " skipped");
    }
    if (plan.separator_rows > 0) {
        lines.push_back("Sealing the vault first (seal) would keep the " +
                        counted(plan.separator_rows, "row", "rows") + " with ':' or ','");
    }
    return lines;
}

// Looks up the key and password of each row through the plan, then hands all of them to the table
// in a single call. The plan should have been made against this same table, or its replacing list
// may no longer be true.
void take_import(OpenVault& vault, const ImportPlan& plan) {
    std::vector<Database::Entry> entries;
    entries.reserve(plan.rows.size());
    for (const ImportPlan::Row& row : plan.rows) {
        entries.push_back({plan.key_of(row), plan.password_of(row)});
    }
    vault.table.import(entries);
}

// Reads the file, plans against the current entries, shows the summary and asks; the table is
// touched only after a yes. An unreadable file or a fault in the plan gives Refused, whereas a no
// or an empty plan gives Continue.
Step run_import(Console& console, OpenVault& vault) {
    const std::optional<std::string> path = read_word(console, "(Import) Enter File Name: ", Asked::File);
    if (!path) {
        return Step::Continue;
    }
    ImportPlan plan;
    {
        // The file's text holds passwords, so it lives only in this block and is gone before the
        // question waits for the user. The plan is used after that and must not depend on it.
        Secret text;
        FileIdentity identity;
        if (const Result read = console.system.read_whole_file(*path, text, identity); !read.ok()) {
            say(console, "Cannot import " + *path + ": " + read.problem);
            return Step::Refused;
        }
        plan = plan_import(text, vault.table.entries(), may_hold_separators(vault));
    }
    if (!plan.fault.empty()) {
        say(console, "Cannot import " + *path + ": " + plan.fault);
        return Step::Refused;
    }
    say(console, "Read " + *path + " as " + plan.format + "'s export");
    for (const std::string& line : import_summary(plan)) {
        say(console, line);
    }
    // Checked after the summary, so that the user still sees why the rows were skipped.
    if (plan.rows.empty()) {
        say(console, "Nothing was imported");
        return Step::Continue;
    }
    const std::optional<std::string> answer = read_answer(console, "Import them?: ");
    if (!answer || !is_yes(*answer)) {
        say(console, "Nothing was imported");
        return Step::Continue;
    }
    take_import(vault, plan);
    say(console, "Imported " + counted(plan.rows.size(), "entry", "entries"));
    return Step::Continue;
}

}  // namespace vardeko
