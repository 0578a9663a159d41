// Writes every entry to a CSV file that other keepers import as it is, or
// to a KeePass database (keepass.h) when the name ends in .kdbx or
// --format kdbx says so. A CSV file holds the passwords in plain text: it
// is written only after a
// question, created readable by the user alone, and whatever is at the
// name already (a file, a link, a named pipe, a device) is written to only
// after a question of its own that says what happens to it.

#include "console/commands/commands.h"
#include "console/commands/keepass.h"
#include "console/commands/shared.h"

#include "vault/csv_import.h"
#include "vault/entry_details.h"
#include "vault/vault_file.h"

namespace vardeko {

namespace {

// UTF-8's byte order mark, which Excel needs to read a CSV file as UTF-8
// rather than in the ANSI code page; every import of vardeko's skips it.
const std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// The CSV export's bytes, with the mark before them where asked; `fault`
// says why there are none.
CsvExport csv_of(const OpenVault& vault, bool byte_order_mark) {
    CsvExport csv = export_csv(vault.table.entries());
    if (csv.fault.empty() && byte_order_mark) {
        csv.text.insert(0, BYTE_ORDER_MARK);
    }
    return csv;
}

// What the export's last line adds for the mark.
std::string marked(bool byte_order_mark) {
    return byte_order_mark ? ", UTF-8 with a byte order mark (as Excel reads it)" : "";
}

// What the entries hold that a CSV file has no column for, as the export
// says before its question ("the attachments of 1 entry and the tags of 2
// entries"); empty when it leaves nothing out.
std::string left_out_of_csv(const Database& entries) {
    std::size_t attachments = 0;
    std::size_t tags = 0;
    std::size_t expiring = 0;
    std::size_t versions = 0;
    for (const Database::Entry& entry : entries) {
        if (entry.details.empty()) {
            continue;
        }
        const EntryDetails details = decode_details(entry.details).value_or(EntryDetails());
        attachments += details.attachments.empty() ? 0 : 1;
        tags += details.tags.empty() ? 0 : 1;
        expiring += details.expires == 0 ? 0 : 1;
        versions += details.history.empty() ? 0 : 1;
    }
    std::vector<std::string> parts;
    const auto part = [&parts](std::size_t count, const std::string& what) {
        if (count > 0) {
            parts.push_back(what + " of " + counted(count, "entry", "entries"));
        }
    };
    part(attachments, "the attachments");
    part(tags, "the tags");
    part(expiring, "the expiry date");
    part(versions, "the earlier versions");
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        joined += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    }
    return joined;
}

// Says what a CSV export to `where` leaves out, before the user answers
// its question.
void say_left_out(Console& console, const OpenVault& vault, const std::string& where) {
    if (const std::string left_out = left_out_of_csv(vault.table.entries()); !left_out.empty()) {
        say(console, "A CSV file cannot hold " + left_out + ": they are left out of " + where +
                         " (a KeePass database, FILE.kdbx, keeps them)");
    }
}

// A one-shot export to standard output, for a pipe or a file the shell
// opened: never onto a screen.
Step export_to_data(Console& console, OpenVault& vault, bool byte_order_mark) {
    if (console.mode != RunMode::OneShotPiped) {
        say(console, "The export is written to standard output only when it goes to a file or a pipe, not to a "
                     "screen");
        return Step::Refused;
    }
    say_left_out(console, vault, "standard output");
    const std::optional<std::string> answer =
        read_answer(console, "Write every password in plain text to standard output?: ");
    if (!answer || !is_yes(*answer)) {
        say(console, "Nothing was exported");
        return Step::Continue;
    }
    const CsvExport csv = csv_of(vault, byte_order_mark);
    if (!csv.fault.empty()) {
        say(console, "Could not export to standard output: " + csv.fault);
        return Step::Refused;
    }
    std::ostream& output = data_out(console);
    output.write(csv.text.data(), static_cast<std::streamsize>(csv.text.size()));
    output.flush();
    if (!output) {
        say(console, "Could not export to standard output");
        return Step::Refused;
    }
    say(console, "Exported " + counted(vault.table.entries().size(), "entry", "entries") + " to standard output" +
                     marked(byte_order_mark));
    return Step::Continue;
}

// What is at the name makes the export refused: the words that say why.
std::optional<std::string> unwritable(FileKind kind) {
    switch (kind) {
    case FileKind::Directory:
        return "a directory, not a file";
    case FileKind::BlockDevice:
        return "a block device (a disk), not a file";
    case FileKind::Socket:
        return "a socket, not a file";
    case FileKind::Other:
        return "neither a file, a pipe nor a device";
    case FileKind::Terminal:
        // As the export to standard output: never onto a screen.
        return "a terminal, where every password would show on the screen";
    case FileKind::Missing:
    case FileKind::Regular:
    case FileKind::Pipe:
    case FileKind::CharacterDevice:
        break;
    }
    return std::nullopt;
}

bool written_into(FileKind kind) {
    return kind == FileKind::Pipe || kind == FileKind::CharacterDevice;
}

// The question that says what the export does to what is there already;
// none for a name where nothing is.
std::optional<std::string> question_for(const std::string& path, const LinkedPath& linked, FileKind kind) {
    switch (kind) {
    case FileKind::Pipe:
        return path + " is a pipe (FIFO), not a file. Write into it?: ";
    case FileKind::CharacterDevice:
        return path + " is a device, not a file. Write into it?: ";
    case FileKind::Regular:
        return linked.through_link ? path + " is a link to " + linked.path + ", which exists. Replace " + linked.path +
                                         "?: "
                                   : path + " exists. Replace it?: ";
    case FileKind::Missing:
        if (linked.through_link) {
            return path + " is a link to " + linked.path + ", which does not exist. Create " + linked.path + "?: ";
        }
        break;
    case FileKind::Directory:
    case FileKind::Terminal:
    case FileKind::BlockDevice:
    case FileKind::Socket:
    case FileKind::Other:
        break;
    }
    return std::nullopt;
}

}  // namespace

Step run_export(Console& console, OpenVault& vault) {
    std::optional<std::string> path = read_word(console, "(Export) Enter File Name: ", Asked::File);
    if (!path) {
        return Step::Continue;
    }
    // --format names what the file's name does not say; --bom and
    // --no-bom whether a CSV file begins with the mark Excel needs, where
    // the system's custom is not what the user wants.
    std::optional<bool> format_kdbx;
    std::optional<bool> asked_mark;
    while ((*path == "--format" && !format_kdbx) || ((*path == "--bom" || *path == "--no-bom") && !asked_mark)) {
        if (*path == "--format") {
            const std::optional<std::string> format = read_word(console, "(Export) Format (csv or kdbx): ");
            if (!format) {
                return Step::Continue;
            }
            if (*format != "csv" && *format != "kdbx") {
                say(console, "export writes csv or kdbx, not " + *format + "; nothing was exported");
                return Step::Refused;
            }
            format_kdbx = *format == "kdbx";
        } else {
            asked_mark = *path == "--bom";
        }
        if (!(path = read_word(console, "(Export) Enter File Name: ", Asked::File))) {
            return Step::Continue;
        }
    }
    const bool keepass = format_kdbx.value_or(names_keepass_database(*path));
    if (keepass && asked_mark) {
        say(console, std::string(*asked_mark ? "--bom" : "--no-bom") +
                         " is for a CSV file, not a KeePass database; nothing was exported");
        return Step::Refused;
    }
    const bool byte_order_mark = asked_mark.value_or(console.system.exports_begin_with_byte_order_mark());
    if (*path == "-" && keepass) {
        say(console, "A KeePass database is written to a file, not to standard output; nothing was exported");
        return Step::Refused;
    }
    if (*path == "-" && !in_dialogue(console)) {
        return export_to_data(console, vault, byte_order_mark);
    }
    // Replaced by plain text, the vault would be gone, and the next start
    // would call its master password wrong.
    if (absolute_file_path(*path, console.system) == absolute_file_path(vault.path, console.system)) {
        say(console, *path + " is the vault file itself; nothing was exported");
        return Step::Refused;
    }
    // A link leads where the vault's own would: a file behind it is
    // replaced there and the link stays. A named pipe or a device (a backup
    // script's /dev/stdout, a link to /dev/null) is what the user named,
    // and is written into; replaced by a file, its reader would get nothing.
    const LinkedPath linked = follow_links(*path, console.system);
    if (!linked.refused.ok()) {
        say(console, linked.refused.problem + "; nothing was exported");
        return Step::Refused;
    }
    FileKind kind = FileKind::Missing;
    if (const Result told = console.system.file_kind(*path, kind); !told.ok()) {
        say(console, "Could not export to " + *path + ": " + told.problem);
        return Step::Refused;
    }
    if (const std::optional<std::string> refused = unwritable(kind)) {
        say(console, *path + " is " + *refused + "; nothing was exported");
        return Step::Refused;
    }
    std::optional<KeePassExport> database;
    if (keepass) {
        Step refused = Step::Refused;
        if (!(database = prepare_keepass_export(console, *path, refused))) {
            return refused;
        }
    }
    if (!database) {
        say_left_out(console, vault, *path);
    }
    std::optional<std::string> answer = read_answer(
        console, database ? database->question : "Write every password in plain text to " + *path + "?: ");
    if (!answer || !is_yes(*answer)) {
        say(console, "Nothing was exported");
        return Step::Continue;
    }
    if (const std::optional<std::string> question = question_for(*path, linked, kind)) {
        answer = read_answer(console, *question);
        if (!answer || !is_yes(*answer)) {
            say(console, "Nothing was exported");
            return Step::Continue;
        }
    }
    Secret bytes;
    if (database) {
        if (const std::optional<Step> ended = keepass_bytes(console, vault, *path, *database, bytes)) {
            return *ended;
        }
    } else {
        CsvExport csv = csv_of(vault, byte_order_mark);
        if (!csv.fault.empty()) {
            say(console, "Could not export to " + *path + ": " + csv.fault);
            return Step::Refused;
        }
        bytes = std::move(csv.text);
    }
    FileIdentity written;
    const Result result = written_into(kind) ? console.system.write_into(*path, bytes)
                                             : console.system.replace_file(linked.path, bytes, {}, written);
    if (!result.ok()) {
        say(console, "Could not export to " + *path + ": " + result.problem);
        return Step::Refused;
    }
    say(console, "Exported " + counted(vault.table.entries().size(), "entry", "entries") + " to " + *path +
                     (database ? ", a KeePass database (KDBX 4)" : marked(byte_order_mark)));
    return Step::Continue;
}

}  // namespace vardeko
