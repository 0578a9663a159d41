#include "vault/csv_import.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "vault/csv.h"
#include "vault/digest.h"
#include "vault/import_keys.h"
#include "vault/legacy_format.h"

namespace vardeko {

namespace {

// A keeper's export, known by the columns of its header (any case, any
// order). Empty names: the export has no such column.
struct Format {
    std::string_view name;
    std::vector<std::string_view> required;
    std::string_view title;
    std::string_view username;
    std::string_view password;
    std::string_view url;
    // Bitwarden exports cards, notes and identities too: only logins have
    // passwords.
    std::string_view type;
    std::string_view group = "";
    // The group's path starts with the root group's name ("Root/Home"),
    // and a recycle bin below it holds what was deleted.
    bool group_under_root = false;
};

// What KeePassXC calls the group that deleted entries go to.
const std::string_view RECYCLE_BIN = "Recycle Bin";

// Told apart by what each has that the ones after it lack.
const Format FORMATS[] = {
    {"Bitwarden", {"type", "name", "login_uri", "login_username", "login_password"}, "name", "login_username",
     "login_password", "login_uri", "type", "folder"},
    {"KeePassXC", {"group", "title", "username", "password", "url", "notes"}, "title", "username", "password", "url",
     "", "group", true},
    {"vardeko", {"title", "username", "password", "url", "notes"}, "title", "username", "password", "url", ""},
    {"Firefox", {"url", "username", "password", "httprealm"}, "", "username", "password", "url", ""},
    {"Chrome", {"name", "url", "username", "password"}, "name", "username", "password", "url", ""},
};

const std::string UNKNOWN_HEADER =
    "line 1: not a header vardeko knows; it looks for the columns Title, Username, Password, URL and Notes "
    "(vardeko's export, KeePassXC's with Group), type, name, login_uri, login_username and login_password "
    "(Bitwarden), name, url, username and password (Chrome) or url, username, password and httpRealm (Firefox)";

std::string lower(std::string_view text) {
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](char byte) { return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte; });
    return lowered;
}

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Login keys are words: typed at a prompt, a space would end one. Appended
// where it is kept, so that a row costs no string of its own.
template <typename Text>
void append_key(Text& out, std::string_view text) {
    const std::size_t start = out.size();
    out += trimmed(text);
    std::replace_if(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(),
                    [](char byte) { return byte == ' ' || byte == '\t'; }, '_');
}

bool holds_control_byte(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char byte) {
        const auto value = static_cast<unsigned char>(byte);
        return value < 0x20 || value == 0x7f;
    });
}

// What the password entry accepts: printable ASCII, space included.
bool printable_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char byte) { return byte >= 0x20 && byte <= 0x7e; });
}

// Text in UTF-8, as exports are written; a file in another encoding would
// give passwords that no longer match the sites'.
bool well_formed_utf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto first = static_cast<unsigned char>(text[at]);
        std::size_t length = first < 0x80 ? 1 : first >= 0xc2 && first <= 0xdf ? 2 : first >= 0xe0 && first <= 0xef ? 3
                                            : first >= 0xf0 && first <= 0xf4   ? 4
                                                                               : 0;
        if (length == 0 || text.size() - at < length) {
            return false;
        }
        std::uint32_t code = first & (0xffU >> (length + 1));
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            if ((next & 0xc0U) != 0x80U) {
                return false;
            }
            code = code << 6U | (next & 0x3fU);
        }
        const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
        if (overlong || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff) {
            return false;
        }
        at += length;
    }
    return true;
}

// The group below the root group ("Root/Home/Web" gives "Home/Web"); the
// whole of it where it has no root.
std::string_view below_root(std::string_view group, bool under_root) {
    group = trimmed(group);
    if (!under_root) {
        return group;
    }
    const std::size_t slash = group.find('/');
    return slash == std::string_view::npos ? std::string_view() : group.substr(slash + 1);
}

bool in_recycle_bin(std::string_view below) {
    return below.substr(0, below.find('/')) == RECYCLE_BIN;
}

// Of every field, each with its length so that no two rows run together.
std::size_t digest_of_row(const std::vector<std::string_view>& fields, Secret& scratch) {
    scratch.clear();
    for (const std::string_view field : fields) {
        scratch += std::to_string(field.size());
        scratch += ':';
        scratch += field;
    }
    return digest_of(scratch);
}

// Where each column the format reads is in the header; nullopt when the
// header is not the format's.
struct Columns {
    std::optional<std::size_t> title, username, password, url, type, group;
};

std::optional<Columns> columns_of(const Format& format, const std::vector<std::string>& header) {
    const auto where = [&header](std::string_view name) -> std::optional<std::size_t> {
        if (name.empty()) {
            return std::nullopt;
        }
        const auto found = std::find(header.begin(), header.end(), name);
        if (found == header.end()) {
            return std::nullopt;
        }
        return static_cast<std::size_t>(found - header.begin());
    };
    for (const std::string_view name : format.required) {
        if (!where(name)) {
            return std::nullopt;
        }
    }
    return Columns{where(format.title), where(format.username), where(format.password), where(format.url),
                   where(format.type),  where(format.group)};
}

}  // namespace

std::string host_of(std::string_view url) {
    url = trimmed(url);
    if (const std::size_t scheme = url.find("://"); scheme != std::string_view::npos) {
        url.remove_prefix(scheme + 3);
    }
    url = url.substr(0, url.find_first_of("/?#"));
    if (const std::size_t user = url.rfind('@'); user != std::string_view::npos) {
        url.remove_prefix(user + 1);
    }
    if (url.starts_with('[')) {
        url = url.substr(0, url.find(']') + 1);
    } else {
        url = url.substr(0, url.find(':'));
    }
    return lower(url);
}

Secret export_csv(const Database& database) {
    Secret out(EXPORT_HEADER);
    for (const Database::Entry entry : database) {
        append_csv_row(out, {entry.key, "", entry.password, "", ""});
    }
    return out;
}

ImportPlan plan_import(std::string_view csv, const Database& vault, bool sealed) {
    ImportPlan plan;
    CsvReader reader(csv);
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
    std::vector<std::string> header;
    for (const std::string_view name : row.fields) {
        header.push_back(lower(trimmed(name)));
    }
    std::optional<Columns> columns;
    const Format* format = nullptr;
    for (const Format& known : FORMATS) {
        if ((columns = columns_of(known, header))) {
            format = &known;
            plan.format = known.name;
            break;
        }
    }
    if (!columns) {
        plan.fault = UNKNOWN_HEADER;
        return plan;
    }
    const auto field = [&row](std::optional<std::size_t> column) -> std::string_view {
        return column ? row.fields[*column] : std::string_view();
    };

    // Keys and passwords go to the plan's one buffer as they are read, what
    // tells rows apart to one of its own: a row costs its bytes and a few
    // numbers, not a string each.
    std::vector<Candidate> candidates;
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
    std::string fault;
    for (CsvReader::Next next; (next = reader.next(row, fault)) != CsvReader::Next::End;) {
        if (next == CsvReader::Next::Fault) {
            plan.fault = fault;
            return plan;
        }
        ++rows_read;
        if (row.fields.size() != header.size()) {
            plan.skipped.push_back({row.line, "",
                                    "it has " + std::to_string(row.fields.size()) + " fields where the header has " +
                                        std::to_string(header.size())});
            continue;
        }
        const std::string_view group = below_root(field(columns->group), format->group_under_root);
        if (format->group_under_root && in_recycle_bin(group)) {
            ++plan.recycled;
            continue;
        }
        const std::size_t key_at = plan.bytes.size();
        append_key(plan.bytes, field(columns->title));
        const std::string host = host_of(field(columns->url));
        if (plan.bytes.size() == key_at) {
            append_key(plan.bytes, host);
        }
        const std::size_t key_size = plan.bytes.size() - key_at;
        const std::string_view password = field(columns->password);
        std::string why;
        if (columns->type && lower(trimmed(field(columns->type))) != "login") {
            why = "it is not a login but a " + std::string(field(columns->type));
        } else if (key_size == 0) {
            why = "it has neither a title nor an address to file it under";
        } else if (password.empty() && !sealed) {
            why = "it has no password";
            ++plan.passwordless_rows;
        }
        if (!why.empty()) {
            plan.skipped.push_back({row.line, std::string(std::string_view(plan.bytes).substr(key_at)), why});
            plan.bytes.resize(key_at);
            continue;
        }
        candidates.push_back({row.line, {key_at, key_size, key_at + key_size, password.size()},
                              detail(field(columns->username)), detail(group), detail(host),
                              digest_of_row(row.fields, scratch)});
        plan.bytes += password;
    }
    if (rows_read == 0) {
        plan.fault = "line 1: a header and no rows";
        return plan;
    }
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
        if (holds_control_byte(key)) {
            why = "its title holds a control character";
        } else if (sealed && !well_formed_utf8(password)) {
            why = "its password is not UTF-8 text (the file may be in another encoding)";
        } else if (!sealed && !printable_ascii(password)) {
            why = "its password holds characters other than printable ASCII";
            ++plan.non_ascii_rows;
        } else if (!sealed && (holds_separator(key) || holds_separator(password))) {
            why = std::string("its ") + (holds_separator(key) ? "key" : "password") +
                  " holds ':' or ',', which a vault in the legacy format cannot";
            ++plan.separator_rows;
        }
        if (why.empty()) {
            to_file.push_back(i);
        } else {
            plan.skipped.push_back({candidate.line, std::string(key), why});
        }
    }
    to_file = in_key_order(candidates, plan.bytes, to_file);
    plan.rows.reserve(to_file.size());
    for (const std::size_t index : to_file) {
        const Candidate& candidate = candidates[index];
        const std::string_view key = plan.key_of(candidate.row);
        const std::optional<std::string_view> held = vault.find(key);
        if (held && *held == plan.password_of(candidate.row)) {
            ++plan.unchanged;
            continue;
        }
        plan.rows.push_back(candidate.row);
        if (held) {
            plan.replacing.emplace_back(key);
        }
    }
    std::stable_sort(plan.skipped.begin(), plan.skipped.end(),
                     [](const SkippedRow& left, const SkippedRow& right) { return left.line < right.line; });
    return plan;
}

}  // namespace vardeko
