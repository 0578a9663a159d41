#include "vault/csv_import.h"

#include <algorithm>
#include <cstdint>
#include <optional>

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

// A row worth filing, before its key is final: its key and password are
// in the plan's buffer, its user name in another.
struct Candidate {
    std::size_t line;
    ImportPlan::Row row;
    std::size_t user_at;
    std::size_t user_size;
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
    for (const std::string_view name : row.fields) {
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
        return column ? row.fields[*column] : std::string_view();
    };

    // Keys and passwords go to the plan's one buffer as they are read, user
    // names to one of their own: a row costs its bytes and a few numbers,
    // not a string each.
    std::vector<Candidate> candidates;
    std::string users;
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
        const std::size_t key_at = plan.bytes.size();
        append_key(plan.bytes, field(columns->title));
        if (plan.bytes.size() == key_at) {
            append_key(plan.bytes, host_of(field(columns->url)));
        }
        const std::size_t key_size = plan.bytes.size() - key_at;
        const std::string_view password = field(columns->password);
        std::string why;
        if (columns->type && lower(trimmed(field(columns->type))) != "login") {
            why = "it is not a login but a " + std::string(field(columns->type));
        } else if (key_size == 0) {
            why = "it has neither a title nor an address to file it under";
        } else if (password.empty()) {
            why = "it has no password";
        }
        if (!why.empty()) {
            plan.skipped.push_back({row.line, std::string(std::string_view(plan.bytes).substr(key_at)), why});
            plan.bytes.resize(key_at);
            continue;
        }
        const std::size_t user_at = users.size();
        append_key(users, field(columns->username));
        candidates.push_back({row.line, {key_at, key_size, key_at + key_size, password.size()}, user_at,
                              users.size() - user_at});
        plan.bytes += password;
    }
    if (rows_read == 0) {
        plan.fault = "line 1: a header and no rows";
        return plan;
    }
    const auto key_of = [&plan](const Candidate& candidate) { return plan.key_of(candidate.row); };
    // Candidates in key order, rows of one key in the file's order. The
    // first eight bytes of each key, compared as one number, settle most
    // comparisons without reaching into the keys.
    const auto in_key_order = [&candidates, &key_of](const std::vector<std::size_t>& order) {
        struct Place {
            std::uint64_t prefix;
            std::size_t index;
        };
        std::vector<Place> places;
        places.reserve(order.size());
        for (const std::size_t index : order) {
            const std::string_view key = key_of(candidates[index]);
            std::uint64_t prefix = 0;
            for (std::size_t byte = 0; byte < 8; ++byte) {
                prefix = prefix << 8 | (byte < key.size() ? static_cast<unsigned char>(key[byte]) : 0u);
            }
            places.push_back({prefix, index});
        }
        std::sort(places.begin(), places.end(), [&candidates, &key_of](const Place& left, const Place& right) {
            if (left.prefix != right.prefix) {
                return left.prefix < right.prefix;
            }
            const int order_of_keys = key_of(candidates[left.index]).compare(key_of(candidates[right.index]));
            return order_of_keys != 0 ? order_of_keys < 0 : left.index < right.index;
        });
        std::vector<std::size_t> sorted;
        sorted.reserve(places.size());
        for (const Place& place : places) {
            sorted.push_back(place.index);
        }
        return sorted;
    };

    // Rows that would share a key are told apart by their user names.
    std::vector<std::size_t> all(candidates.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i] = i;
    }
    const std::vector<std::size_t> by_key = in_key_order(all);
    bool renamed = false;
    for (std::size_t first = 0, last = 0; first < by_key.size(); first = last) {
        while (last < by_key.size() && key_of(candidates[by_key[last]]) == key_of(candidates[by_key[first]])) {
            ++last;
        }
        for (std::size_t i = first; last - first > 1 && i < last; ++i) {
            Candidate& candidate = candidates[by_key[i]];
            if (candidate.user_size > 0) {
                const std::string shared = std::string(key_of(candidate)) + "_(" +
                                           users.substr(candidate.user_at, candidate.user_size) + ")";
                candidate.row.key_at = plan.bytes.size();
                candidate.row.key_size = shared.size();
                plan.bytes += shared;
                renamed = true;
            }
        }
    }

    std::vector<bool> storable(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const Candidate& candidate = candidates[i];
        const std::string_view key = key_of(candidate);
        const std::string_view password = plan.password_of(candidate.row);
        std::string why;
        if (holds_control_byte(key)) {
            why = "its title holds a control character";
        } else if (!printable_ascii(password)) {
            why = "its password holds characters other than printable ASCII";
        } else if (!separators_allowed && (holds_separator(key) || holds_separator(password))) {
            why = std::string("its ") + (holds_separator(key) ? "key" : "password") +
                  " holds ':' or ',', which a vault in the legacy format cannot";
            ++plan.separator_rows;
        }
        if (why.empty()) {
            storable[i] = true;
        } else {
            plan.skipped.push_back({candidate.line, std::string(key), why});
        }
    }
    // Still in key order unless user names were added to keys.
    std::vector<std::size_t> to_file;
    for (const std::size_t index : by_key) {
        if (storable[index]) {
            to_file.push_back(index);
        }
    }
    if (renamed) {
        to_file = in_key_order(to_file);
    }
    plan.rows.reserve(to_file.size());
    // The line of the row last filed: the first of its key.
    std::size_t filed_line = 0;
    for (const std::size_t index : to_file) {
        const Candidate& candidate = candidates[index];
        if (!plan.rows.empty() && plan.key_of(plan.rows.back()) == key_of(candidate)) {
            plan.skipped.push_back({candidate.line, std::string(key_of(candidate)),
                                    "it would have the same key as line " + std::to_string(filed_line)});
            continue;
        }
        plan.rows.push_back(candidate.row);
        filed_line = candidate.line;
        if (vault.contains(key_of(candidate))) {
            plan.replacing.emplace_back(key_of(candidate));
        }
    }
    std::stable_sort(plan.skipped.begin(), plan.skipped.end(),
                     [](const SkippedRow& left, const SkippedRow& right) { return left.line < right.line; });
    return plan;
}

}  // namespace vardeko
