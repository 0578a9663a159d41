#include "vault/csv_import.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "vault/csv.h"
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
};

// Told apart by what each has that the ones after it lack.
const Format FORMATS[] = {
    {"Bitwarden", {"type", "name", "login_uri", "login_username", "login_password"}, "name", "login_username",
     "login_password", "login_uri", "type"},
    {"KeePassXC", {"group", "title", "username", "password", "url", "notes"}, "title", "username", "password", "url",
     ""},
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

// Login keys are words: typed at a prompt, a space would end one.
std::string as_key(std::string_view text) {
    std::string key(trimmed(text));
    std::replace_if(key.begin(), key.end(), [](char byte) { return byte == ' ' || byte == '\t'; }, '_');
    return key;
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

// Where each column the format reads is in the header; nullopt when the
// header is not the format's.
struct Columns {
    std::optional<std::size_t> title, username, password, url, type;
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
                   where(format.type)};
}

// A row worth filing, before its key is final.
struct Candidate {
    std::size_t line;
    std::string key;
    std::string username;
    std::size_t password_at;
    std::size_t password_size;
};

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

ImportPlan plan_import(std::string_view csv, const Database& vault, bool separators_allowed) {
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
    for (const Secret& name : row.fields) {
        header.push_back(lower(trimmed(name)));
    }
    std::optional<Columns> columns;
    for (const Format& format : FORMATS) {
        if ((columns = columns_of(format, header))) {
            plan.format = format.name;
            break;
        }
    }
    if (!columns) {
        plan.fault = UNKNOWN_HEADER;
        return plan;
    }
    const auto field = [&row](std::optional<std::size_t> column) -> std::string_view {
        return column ? std::string_view(row.fields[*column]) : std::string_view();
    };

    std::vector<Candidate> candidates;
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
        std::string key = as_key(field(columns->title));
        if (key.empty()) {
            key = host_of(field(columns->url));
        }
        if (columns->type && lower(trimmed(field(columns->type))) != "login") {
            plan.skipped.push_back({row.line, key, "it is not a login but a " + std::string(field(columns->type))});
            continue;
        }
        const std::string_view password = field(columns->password);
        if (key.empty()) {
            plan.skipped.push_back({row.line, key, "it has neither a title nor an address to file it under"});
            continue;
        }
        if (password.empty()) {
            plan.skipped.push_back({row.line, key, "it has no password"});
            continue;
        }
        candidates.push_back(
            {row.line, std::move(key), as_key(field(columns->username)), plan.passwords.size(), password.size()});
        plan.passwords += password;
    }
    if (rows_read == 0) {
        plan.fault = "line 1: a header and no rows";
        return plan;
    }

    // Rows that would share a key are told apart by their user names.
    std::unordered_map<std::string_view, std::size_t> rows_per_key;
    for (const Candidate& candidate : candidates) {
        ++rows_per_key[candidate.key];
    }
    std::vector<std::string> keys;
    keys.reserve(candidates.size());
    for (const Candidate& candidate : candidates) {
        const bool shared = rows_per_key[candidate.key] > 1 && !candidate.username.empty();
        keys.push_back(shared ? candidate.key + "_(" + candidate.username + ")" : candidate.key);
    }

    std::unordered_map<std::string_view, std::size_t> first_line_of;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const Candidate& candidate = candidates[i];
        const std::string& key = keys[i];
        const std::string_view password(plan.passwords.data() + candidate.password_at, candidate.password_size);
        std::string why;
        if (holds_control_byte(key)) {
            why = "its title holds a control character";
        } else if (!printable_ascii(password)) {
            why = "its password holds characters other than printable ASCII";
        } else if (!separators_allowed && (holds_separator(key) || holds_separator(password))) {
            why = std::string("its ") + (holds_separator(key) ? "key" : "password") +
                  " holds ':' or ',', which a vault in the legacy format cannot";
            ++plan.separator_rows;
        } else if (const auto [first, fresh] = first_line_of.try_emplace(key, candidate.line); !fresh) {
            why = "it would have the same key as line " + std::to_string(first->second);
        }
        if (!why.empty()) {
            plan.skipped.push_back({candidate.line, key, why});
            continue;
        }
        plan.rows.push_back({key, candidate.password_at, candidate.password_size});
    }
    std::sort(plan.skipped.begin(), plan.skipped.end(),
              [](const SkippedRow& left, const SkippedRow& right) { return left.line < right.line; });
    std::sort(plan.rows.begin(), plan.rows.end(),
              [](const ImportPlan::Row& left, const ImportPlan::Row& right) { return left.key < right.key; });
    for (const ImportPlan::Row& planned : plan.rows) {
        if (vault.contains(planned.key)) {
            plan.replacing.push_back(planned.key);
        }
    }
    return plan;
}

}  // namespace vardeko
