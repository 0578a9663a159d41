/*
 * Turns the text of another keeper's CSV export into a plan of what to add to a vault or replace
 * in it, without changing the vault. plan_import maps the header, then appends the key, password
 * and (for a sealed vault) encoded details of the rows it accepts to plan.bytes, with a Candidate
 * of offsets for each. finish_import_plan then makes the keys distinct, refuses what the vault's
 * format cannot hold and compares the rest with the vault. Rows it does not file end up as skipped
 * rows with a reason or in counters. replaced_by_row, which merges a row into an entry, also
 * serves here to find rows that bring nothing new.
 */
#include "vault/csv_import.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <unordered_set>
#include <utility>

#include "vault/csv.h"
#include "vault/digest.h"
#include "vault/field_times.h"
#include "vault/import_keys.h"
#include "vault/legacy_format.h"

namespace vardeko {

namespace {

bool holds_control_byte(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char byte) {
        // Where char is signed, the bytes of a UTF-8 character are negative and would pass for
        // control bytes without this cast.
        const auto value = static_cast<unsigned char>(byte);
        return value < 0x20 || value == 0x7f;
    });
}

// What the password entry accepts: printable ASCII, space included.
bool printable_ascii(std::string_view text) {
    // Bytes from 0x80 fail on either kind of char: the first test refuses them where char is
    // signed, the second where it is not.
    return std::all_of(text.begin(), text.end(), [](char byte) { return byte >= 0x20 && byte <= 0x7e; });
}

// Text in UTF-8, as exports are written; a file in another encoding would
// give passwords that no longer match the sites'.
bool well_formed_utf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto first = static_cast<unsigned char>(text[at]);
        // The lead byte gives the length; 0 marks a byte that can start no character: a
        // continuation byte (0x80 to 0xbf), 0xc0 and 0xc1, which could only begin overlong forms,
        // and 0xf5 up, which lies beyond U+10FFFF.
        std::size_t length = first < 0x80 ? 1 : first >= 0xc2 && first <= 0xdf ? 2 : first >= 0xe0 && first <= 0xef ? 3
                                            : first >= 0xf0 && first <= 0xf4   ? 4
                                                                               : 0;
        if (length == 0 || text.size() - at < length) {
            return false;
        }
        // Keeps the lead byte's payload: 5, 4 or 3 bits for lengths 2, 3 and 4. The bytes e2 82 ac
        // give 0x2, then 0x82, then 0x20ac. For ASCII the mask drops a bit, which does no harm, as
        // `code` serves just the range checks below and is not handed on.
        std::uint32_t code = first & (0xffU >> (length + 1));
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            if ((next & 0xc0U) != 0x80U) {
                return false;
            }
            code = code << 6U | (next & 0x3fU);
        }
        // Length 2 needs no test here, as a lead byte from 0xc2 already gives at least 0x80.
        // Refused are, for example, e0 80 80 (an overlong 0), ed a0 80 (the surrogate 0xd800) and
        // f4 90 80 80 (0x110000).
        const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
        if (overlong || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff) {
            return false;
        }
        at += length;
    }
    return true;
}

// Whether an entry holds a row already: the row would change nothing of it.
bool holds_row(const Database::Entry& entry, const EntryDetails& row) {
    // Tries the replacement with the password unchanged and looks whether anything differs. The
    // held time goes in as `now`, so that a row without a modified time takes the entry's own and
    // does not differ by the moment of the import.
    const EntryDetails held = decode_details(entry.details).value_or(EntryDetails());
    return replaced_by_row(row, held, entry.password, entry.password, held.modified) == held;
}

// Of every field, each with its length so that no two rows run together.
std::size_t digest_of_row(const std::vector<std::string_view>& fields, Secret& scratch) {
    // The fields "a", "bc" give "1:a2:bc" and "ab", "c" give "2:ab1:c", where both would be "abc"
    // without the lengths. The caller lends `scratch` so that its room is reused from row to row.
    scratch.clear();
    for (const std::string_view field : fields) {
        scratch += std::to_string(field.size());
        scratch += ':';
        scratch += field;
    }
    return digest_of(scratch);
}

}  // namespace

// Login keys are words: typed at a prompt, a space would end one.
template <typename Text>
void append_key(Text& out, std::string_view text) {
    // `out` may hold earlier keys and passwords, whose spaces must stay, so the replacement starts
    // where this key does. " My Bank " becomes "My_Bank"; blank text appends nothing, by which
    // plan_import sees that a title is missing.
    const std::size_t start = out.size();
    out += trimmed(text);
    std::replace_if(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(),
                    [](char byte) { return byte == ' ' || byte == '\t'; }, '_');
}
// The template's body is in this source file, so other files can link to it just for the types
// instantiated here.
template void append_key(Secret&, std::string_view);
template void append_key(std::string&, std::string_view);

std::string reprompt_remark(std::size_t items) {
    return std::to_string(items) + (items == 1 ? " item asks" : " items ask") +
           " for the master password again before showing a secret (Bitwarden's reprompt): vardeko asks before it "
           "shows any password, so nothing more is kept for it";
}

std::string host_of(std::string_view url) {
    url = trimmed(url);
    if (const std::size_t scheme = url.find("://"); scheme != std::string_view::npos) {
        url.remove_prefix(scheme + 3);
    }
    url = url.substr(0, url.find_first_of("/?#"));
    if (const std::size_t user = url.rfind('@'); user != std::string_view::npos) {
        url.remove_prefix(user + 1);
    }
    // An IPv6 address has colons inside its brackets, so the port cannot be cut at the first ':':
    // "[::1]:443" gives "[::1]". Without a closing bracket, npos + 1 wraps to 0 and the host is
    // empty.
    if (url.starts_with('[')) {
        url = url.substr(0, url.find(']') + 1);
    } else {
        url = url.substr(0, url.find(':'));
    }
    return lower(url);
}

// Starts from the row and fills what it lacks from `held`; where a field or the password changes,
// the held version goes to the history. Both passwords are passed beside the details, which do not
// hold them.
EntryDetails replaced_by_row(EntryDetails row, const EntryDetails& held, std::string_view held_password,
                             std::string_view password, std::int64_t now) {
    // A field that is secret in the vault stays secret though the row brings it unmarked, and case
    // does not matter: a held secret "PIN" marks the row's "pin". The row can add a mark but not
    // take one away.
    std::unordered_set<std::string> secret;
    for (const CustomField& field : held.custom) {
        if (field.secret) {
            secret.insert(lower(field.name));
        }
    }
    for (CustomField& field : row.custom) {
        field.secret = field.secret || (!secret.empty() && secret.contains(lower(field.name)));
    }
    // A row carries no attachments, and most keepers' CSV neither tags
    // nor expiry: what the vault held of them stays with the entry.
    if (row.attachments.empty()) {
        row.attachments = held.attachments;
    }
    if (row.tags.empty()) {
        row.tags = held.tags;
    }
    if (row.expires == 0) {
        row.expires = held.expires;
    }
    // A row that brings earlier versions of its own (a KeePass database's,
    // Bitwarden's earlier passwords) adds them to the entry's.
    row.history = row.history.empty() ? held.history : joined_history(held.history, row.history, true);
    // Replaces whatever field times the row has, so it must come before the calls below, which get
    // `row` to work on.
    row.field_times = held.field_times;
    // Without a change no version is added, so that importing the same export again does not
    // lengthen the history, and holds_row can find the entry equal.
    if (!changed_fields(held_password, held, password, row).empty()) {
        add_to_history(row, held_password, held, now);
        note_changed_fields(row, held_password, held, password, now);
    }
    if (row.created == 0) {
        row.created = held.created;
    }
    if (row.modified == 0) {
        row.modified = now;
    }
    return row;
}

// Lines count from 1 and 0 means that all are well formed: "a\n\xff" gives 2. Splitting at '\n'
// cuts no valid character, as the bytes of a longer one are all 0x80 or above. A line break inside
// a quoted cell counts as well.
std::size_t first_line_not_utf8(std::string_view text) {
    std::size_t line = 1;
    for (std::size_t start = 0; start < text.size(); ++line) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (!well_formed_utf8(text.substr(start, end - start))) {
            return line;
        }
        start = end + 1;
    }
    return 0;
}

// `sealed` tells the vault's format: a sealed one takes details and empty passwords, a legacy one
// neither. When plan.fault is set, plan.rows is still empty, as finish_import_plan is what fills
// it.
ImportPlan plan_import(std::string_view csv, const Database& vault, bool sealed) {
    ImportPlan plan;
    CsvReader reader(csv);
    plan.separator = reader.separator();
    CsvRow row;
    switch (reader.next(row, plan.fault)) {
    case CsvReader::Next::Fault:
        return plan;
    case CsvReader::Next::End:
        plan.fault = "line 1: the file is empty";
        return plan;
    case CsvReader::Next::Row:
        break;
    }
    const std::optional<ColumnMap> columns = map_columns(row.fields, plan.fault);
    if (!columns) {
        return plan;
    }
    plan.format = columns->format;
    // Copied now because the loop below reads the later rows into the same `row`.
    const std::size_t header_size = row.fields.size();
    // Looks at whatever row was read last, and gives an empty cell for a column the header lacks.
    // The index is within bounds only once the row's size is known to equal the header's.
    const auto field = [&row](std::optional<std::size_t> column) -> std::string_view {
        return column ? row.fields[*column] : std::string_view();
    };

    // Keys and passwords go to the plan's one buffer as they are read, what
    // tells rows apart to one of its own: a row costs its bytes and a few
    // numbers, not a string each.
    std::vector<Candidate> candidates;
    // Holds usernames, groups and hosts one after another, as append_key leaves them. Spans are
    // offsets, not views, because the string may move as it grows.
    std::string details;
    Secret scratch;
    const auto detail = [&details](std::string_view text) {
        const std::size_t at = details.size();
        append_key(details, text);
        return Span{at, details.size() - at};
    };
    // Keys and passwords are about half of an export's bytes: room for them
    // at once spares copying (and wiping) the buffer as it grows.
    plan.bytes.reserve(csv.size() / 2);
    std::size_t rows_read = 0;
    // By candidate: the fields a legacy vault would lose.
    std::vector<DetailsLeftOut> fields_of_row;
    // Each makes a column of the export.
    std::set<std::pair<std::string, bool>> own_names;
    // Rows Bitwarden asks the master password again for.
    std::size_t reprompted = 0;
    std::string fault;
    for (CsvReader::Next next; (next = reader.next(row, fault)) != CsvReader::Next::End;) {
        if (next == CsvReader::Next::Fault) {
            plan.fault = fault;
            return plan;
        }
        // Counts skipped and recycled rows too, so that the fault for a file without rows is not
        // given for one whose rows were all refused.
        ++rows_read;
        // Must come before any cell is looked up by its column, as a shorter row would be indexed
        // past its end.
        if (row.fields.size() != header_size) {
            plan.skipped.push_back({row.line, "",
                                    "it has " + std::to_string(row.fields.size()) + " fields where the header has " +
                                        std::to_string(header_size)});
            continue;
        }
        if (in_recycle_bin(*columns, row.fields)) {
            ++plan.recycled;
            continue;
        }
        const std::string_view group = group_of_row(*columns, row.fields);
        const std::size_t key_at = plan.bytes.size();
        append_key(plan.bytes, field(columns->title));
        const std::string host = host_of(address_of_row(*columns, row.fields));
        if (plan.bytes.size() == key_at) {
            append_key(plan.bytes, host);
        }
        const std::size_t key_size = plan.bytes.size() - key_at;
        const std::string_view password = field(columns->password);
        std::string why;
        const std::string type = columns->type ? lower(trimmed(field(columns->type))) : "login";
        // The first reason found is the one told, so a card without a password is reported for its
        // type and does not count among the passwordless rows.
        if (type != "login" && type != "note") {
            why = "it is neither a login nor a secure note but a " + std::string(field(columns->type)) +
                  ", whose fields Bitwarden's CSV export does not hold; import its JSON export to keep them";
        } else if (key_size == 0) {
            why = "it has neither a title nor an address to file it under";
        } else if (password.empty() && !sealed) {
            why = "it has no password";
            ++plan.passwordless_rows;
        }
        if (!why.empty()) {
            // Copies the key out of the buffer before the resize below drops it.
            plan.skipped.push_back({row.line, std::string(std::string_view(plan.bytes).substr(key_at)), why});
            plan.bytes.resize(key_at);
            continue;
        }
        if (columns->reprompt) {
            const std::string_view reprompt = trimmed(field(columns->reprompt));
            reprompted += !reprompt.empty() && reprompt != "0" ? 1 : 0;
        }
        std::vector<std::string> renamed;
        const EntryDetails row_details = details_of_row(*columns, row.fields, &renamed);
        for (const std::string& change : renamed) {
            ++plan.renamed_fields[change];
        }
        // A name counts once marked secret and once not, as export_csv makes a column for each
        // such pair. One name too many refuses the whole file, not just the row.
        if (sealed) {
            for (const CustomField& own : row_details.custom) {
                own_names.emplace(own.name, own.secret);
            }
            if (own_names.size() > MAX_OWN_COLUMNS) {
                plan.fault = "line " + std::to_string(row.line) + ": fields of more than " +
                             std::to_string(MAX_OWN_COLUMNS) +
                             " names of the entries' own, more than vardeko's export could write back";
                return plan;
            }
        }
        // The password's place is given as key_at + key_size before it is there, so nothing else
        // may be appended to plan.bytes until the password is.
        candidates.push_back({row.line, {key_at, key_size, key_at + key_size, password.size()},
                              detail(field(columns->username)), detail(group), detail(host),
                              digest_of_row(row.fields, scratch)});
        plan.bytes += password;
        if (sealed) {
            const Secret encoded = encode_details(row_details);
            // Taken after the password went in: with plan.bytes empty before, a key of 4 bytes is
            // at 0, a password of 8 at 4 and the details at 12.
            candidates.back().row.details_at = plan.bytes.size();
            candidates.back().row.details_size = encoded.size();
            plan.bytes += encoded;
        }
        // One per candidate and in the same order, since finish_import_plan finds it by the
        // candidate's index.
        fields_of_row.push_back(fields_in(row_details));
    }
    if (rows_read == 0) {
        plan.fault = "line 1: a header and no rows";
        return plan;
    }
    finish_import_plan(plan, candidates, details, fields_of_row, vault, sealed);
    if (reprompted > 0) {
        plan.remarks.push_back(reprompt_remark(reprompted));
    }
    return plan;
}

void finish_import_plan(ImportPlan& plan, std::vector<Candidate>& candidates, const std::string& details,
                        const std::vector<DetailsLeftOut>& fields_of_row, const Database& vault, bool sealed) {
    // Comes first so that the checks, the sort and the lookup in the vault go by the keys as this
    // leaves them.
    tell_keys_apart(candidates, plan.bytes, details);

    std::vector<std::size_t> to_file;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const Candidate& candidate = candidates[i];
        if (candidate.repeated) {
            ++plan.repeated;
            continue;
        }
        const std::string_view key = plan.key_of(candidate.row);
        const std::string_view password = plan.password_of(candidate.row);
        std::string why;
        // One reason per row here too: in a legacy vault a password with both 'é' and ':' counts
        // in non_ascii_rows and not in separator_rows.
        if (holds_control_byte(key)) {
            why = "its title holds a control character";
        } else if (sealed && !well_formed_utf8(password)) {
            why = "its password is not UTF-8 text (the file may be in another encoding)";
        } else if (!sealed && !printable_ascii(password)) {
            why = "its password holds characters other than printable ASCII";
            ++plan.non_ascii_rows;
        } else if (!sealed && (holds_separator(key) || holds_separator(password))) {
            // A key's character is named; a password's is not shown.
            if (holds_separator(key)) {
                why = "its key holds '";
                // The characters listed here must cover those holds_separator looks for; otherwise
                // find_first_of could give npos as the index.
                why += key[key.find_first_of(":,")];
                why += "', which a vault in the legacy format cannot";
            } else {
                why = "its password holds ':' or ',', which a vault in the legacy format cannot";
            }
            ++plan.separator_rows;
        }
        if (why.empty()) {
            to_file.push_back(i);
        } else {
            plan.skipped.push_back({candidate.line, std::string(key), why});
        }
    }
    // Sorts indices and leaves the candidates in place, so that an index still fits fields_of_row.
    to_file = in_key_order(candidates, plan.bytes, to_file);
    plan.rows.reserve(to_file.size());
    for (const std::size_t index : to_file) {
        const Candidate& candidate = candidates[index];
        const std::string_view key = plan.key_of(candidate.row);
        const std::optional<Database::Entry> held = vault.find_entry(key);
        // For a legacy vault an equal password is enough, as it holds no details; for a sealed one
        // the details must bring nothing new either.
        if (held && held->password == plan.password_of(candidate.row) &&
            (!sealed || holds_row(*held, decode_details(plan.details_of(candidate.row)).value_or(EntryDetails())))) {
            ++plan.unchanged;
            continue;
        }
        plan.rows.push_back(candidate.row);
        // Counted here, after the unchanged rows are gone, so that a loss is reported just for
        // rows that are to be filed.
        if (!sealed && fields_of_row[index].any()) {
            plan.lost += fields_of_row[index];
            ++plan.lost_field_rows;
        }
        if (held) {
            // The row is in plan.rows as well, with its details as the file gave them, not merged
            // with the held ones.
            plan.replacing.emplace_back(key);
        }
    }
    std::stable_sort(plan.skipped.begin(), plan.skipped.end(),
                     [](const SkippedRow& left, const SkippedRow& right) { return left.line < right.line; });
}

}  // namespace vardeko
