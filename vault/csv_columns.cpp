/*
 * Turns the rows of a password export into entry details. map_columns matches the header against
 * the table of known exports and returns a map with the meaning, name and secrecy of each column,
 * in the header's order. The functions for rows read cells by the positions in that map, so a row
 * handed to them needs as many cells as the header had. Unknown columns, further addresses and
 * times that cannot be read become fields of the entry's own through OwnFields::add, which keeps
 * their names distinct. The last functions convert between ISO 8601 text and seconds since the
 * epoch, within the years 0 to 9999.
 */
#include "vault/csv_columns.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace vardeko {

namespace {

// A keeper's export, known by the columns of its header (any case, any
// order): those it must have, and what each one vardeko knows becomes.
struct Format {
    std::string_view name;
    // These names and those in `known` must be in lower case, as the header is lowered before it
    // is compared with them.
    std::vector<std::string_view> required;
    std::vector<std::pair<std::string_view, Column>> known;
    // Times are milliseconds since the epoch rather than ISO 8601 text.
    bool milliseconds = false;
    // Groups are paths whose first part is the root's own name, which group_of_row drops.
    bool group_under_root = false;
};

const std::vector<std::pair<std::string_view, Column>> KEEPASSXC_COLUMNS = {
    {"group", Column::Group}, {"title", Column::Title},    {"username", Column::Username},
    {"password", Column::Password}, {"url", Column::Url}, {"notes", Column::Notes},
    {"totp", Column::Otp},    {"icon", Column::Icon},      {"last modified", Column::Modified},
    {"created", Column::Created},
};

// Told apart by what each has that the ones after it lack. vardeko's
// export has KeePassXC's columns; one of vardeko's before that had the
// five of its own alone.
const Format FORMATS[] = {
    {"Bitwarden",
     {"type", "name", "login_uri", "login_username", "login_password"},
     {{"folder", Column::Group}, {"type", Column::Type}, {"name", Column::Title}, {"notes", Column::Notes},
      {"fields", Column::Fields}, {"login_uri", Column::Uris}, {"login_username", Column::Username},
      {"login_password", Column::Password}, {"login_totp", Column::Otp}, {"reprompt", Column::Reprompt},
      {"favorite", Column::Favorite}}},
    {"KeePassXC", {"group", "title", "username", "password", "url", "notes"}, KEEPASSXC_COLUMNS, false, true},
    {"vardeko", {"title", "username", "password", "url", "notes"}, KEEPASSXC_COLUMNS},
    {"Firefox",
     {"url", "username", "password", "httprealm"},
     {{"url", Column::Url}, {"username", Column::Username}, {"password", Column::Password},
      {"timecreated", Column::Created}, {"timepasswordchanged", Column::Modified}},
     true},
    {"Chrome",
     {"name", "url", "username", "password"},
     {{"name", Column::Title}, {"url", Column::Url}, {"username", Column::Username},
      {"password", Column::Password}, {"note", Column::Notes}}},
};

const std::string UNKNOWN_HEADER =
    "line 1: not a header vardeko knows; it looks for the columns Title, Username, Password, URL and Notes "
    "(vardeko's export, KeePassXC's with Group), type, name, login_uri, login_username and login_password "
    "(Bitwarden), name, url, username and password (Chrome) or url, username, password and httpRealm (Firefox)";

// What KeePassXC calls the group that deleted entries go to.
const std::string_view RECYCLE_BIN = "Recycle Bin";

const std::int64_t DAY = 86400;

std::int64_t seconds_of(std::chrono::year_month_day date) {
    // The day count is widened before it is multiplied: 9999-12-31 is day 2932896, and its
    // 253402214400 seconds do not fit in 32 bits.
    return std::int64_t{std::chrono::sys_days(date).time_since_epoch().count()} * DAY;
}

// The years a four-digit ISO 8601 time can name.
const std::int64_t FIRST_TIME = seconds_of(std::chrono::year(0) / 1 / 1);
// The last second of that day, not its first, so that times during 9999-12-31 are still within the
// range.
const std::int64_t LAST_TIME = seconds_of(std::chrono::year(9999) / 12 / 31) + DAY - 1;

// A name ending in the mark names a secret field: the name without it.
std::string_view without_mark(std::string_view name, bool& secret) {
    // A name that is nothing but the mark keeps it and is not secret. `secret` is set either way,
    // so the caller's earlier value does not survive.
    secret = name.size() > SECRET_MARK.size() && name.ends_with(SECRET_MARK);
    return secret ? trimmed(name.substr(0, name.size() - SECRET_MARK.size())) : name;
}


std::optional<std::int64_t> parse_milliseconds(std::string_view text) {
    text = trimmed(text);
    // Eighteen digits fit in 64 bits whatever they are, so stoll below cannot overflow. A sign is
    // refused like any other character, which leaves no times before 1970.
    if (text.empty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // The rest of the second is dropped: 1700000000123 becomes 1700000000.
    const std::int64_t seconds = std::stoll(std::string(text)) / 1000;
    return seconds <= LAST_TIME ? std::optional(seconds) : std::nullopt;
}

// Bitwarden's fields: a "name: value" line each, split at the last ": ".
// Lines that name nothing are kept together under the column's name.
void add_bitwarden_fields(OwnFields& own, std::string_view column, std::string_view cell) {
    Secret unnamed;
    while (!cell.empty()) {
        const std::size_t end = cell.find('\n');
        std::string_view line = cell.substr(0, end);
        cell = end == std::string_view::npos ? std::string_view() : cell.substr(end + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        // The last ": " splits, so "a: b: c" is the field "a: b" with the value "c".
        const std::size_t colon = line.rfind(": ");
        bool secret = false;
        const std::string_view name =
            colon == std::string_view::npos ? std::string_view() : without_mark(trimmed(line.substr(0, colon)), secret);
        // A name that is too long is treated like a missing one: the whole line is kept among the
        // unnamed, so nothing of it is lost. Empty lines are dropped.
        if (name.empty() || name.size() > MAX_FIELD_NAME) {
            if (!line.empty()) {
                unnamed += unnamed.empty() ? "" : "\n";
                unnamed += line;
            }
            continue;
        }
        own.add(name, line.substr(colon + 2), secret);
    }
    // Added after the named fields, so that a field which already has the column's name keeps it
    // and this one gets a number. With no unnamed lines the value is empty and add does nothing.
    own.add(column, unnamed, false);
}

}  // namespace

// Adds a field to the entry under a name that no other field added here has. An empty value adds
// nothing and uses up no name.
void OwnFields::add(std::string_view name, std::string_view value, bool secret) {
    if (value.empty()) {
        return;
    }
    const auto free = [this](std::string_view made) {
        // Names are compared in lower case: "PIN" and "pin" count as the same one.
        return !is_reserved_field_name(made) && !taken.contains(lower(made));
    };
    std::string made(name);
    const bool reserved = is_reserved_field_name(name);
    if (!free(made)) {
        // The next number is remembered for each name, so many fields of one name do not all try
        // again from 2. Three fields "pin" become "pin", "pin (2)" and "pin (3)".
        std::size_t& number = next_number.try_emplace(lower(name), 2).first->second;
        // Repeated because the numbered name may be taken too, by a field that was itself called
        // "pin (2)".
        do {
            const std::string suffix = " (" + std::to_string(number++) + ")";
            // The name is shortened, not the suffix, so the result stays within MAX_FIELD_NAME
            // bytes and the number that tells it apart survives.
            made = std::string(utf8_prefix(name, MAX_FIELD_NAME - suffix.size())) + suffix;
        } while (!free(made));
        // Only a clash with a reserved name is reported; a plain duplicate is numbered without a
        // word.
        if (reserved && renamed != nullptr) {
            renamed->push_back(std::string(name) + " as " + made);
        }
    }
    // The name has to be recorded before the next line moves it away.
    taken.insert(lower(made));
    details.custom.push_back({std::move(made), Secret(value), secret});
}

std::string_view utf8_prefix(std::string_view text, std::size_t size) {
    if (text.size() <= size) {
        return text;
    }
    // text[size] is the first byte cut off. While it continues a character, the cut moves back to
    // where that character starts: "aé" is 61 C3 A9, and a limit of 2 gives "a" rather than half
    // of the é.
    while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xc0U) == 0x80U) {
        --size;
    }
    return text.substr(0, size);
}

// Strips spaces and tabs only; line ends stay. The result is a view into the same text.
std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Returns the map of the first format whose required columns are all in the header, in whatever
// order they stand there. Without a match, or with a column name that is too long, it returns
// nothing and `fault` says why.
std::optional<ColumnMap> map_columns(const std::vector<std::string_view>& header, std::string& fault) {
    std::vector<std::string> lowered;
    for (const std::string_view name : header) {
        lowered.push_back(lower(trimmed(name)));
    }
    // KeePassXC's export and vardeko's begin with these, in this order; the
    // columns after them may be fields of the entries' own named like
    // another keeper's (a field "login_uri"), which must not make the file
    // that keeper's.
    static const std::string_view OWN_START[] = {"group", "title", "username", "password", "url", "notes"};
    const bool starts_as_keepassxc =
        lowered.size() >= std::size(OWN_START) && std::equal(std::begin(OWN_START), std::end(OWN_START), lowered.begin());
    // The order of the table matters: a header that has KeePassXC's columns has vardeko's five as
    // well, so KeePassXC must be tried first.
    for (const Format& format : FORMATS) {
        if (starts_as_keepassxc && format.name != "KeePassXC") {
            continue;
        }
        if (!std::all_of(format.required.begin(), format.required.end(), [&lowered](std::string_view name) {
                return std::find(lowered.begin(), lowered.end(), name) != lowered.end();
            })) {
            continue;
        }
        ColumnMap map{format.name, format.milliseconds, format.group_under_root, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
        // One flag for each meaning, sized by Column::Own: a meaning used in a format's `known`
        // must stand before Own in the enum, or its flag would lie outside the array.
        std::array<bool, static_cast<std::size_t>(Column::Own)> had{};
        for (std::size_t i = 0; i < header.size(); ++i) {
            Column column = Column::Own;
            for (const auto& [name, what] : format.known) {
                // Of two columns with the same known name the first gets the meaning. The second
                // stays Own, so its cells are kept as a field instead of overwriting the first
                // one's.
                if (lowered[i] == name && !had[static_cast<std::size_t>(what)]) {
                    column = what;
                    had[static_cast<std::size_t>(what)] = true;
                }
            }
            bool secret = false;
            std::string name(trimmed(header[i]));
            if (column == Column::Own) {
                name = std::string(without_mark(name, secret));
                if (name.empty()) {
                    // Counted from 1, as a person reading the table would.
                    name = "Column " + std::to_string(i + 1);
                }
                if (name.size() > MAX_FIELD_NAME) {
                    fault = "line 1: the name of column " + std::to_string(i + 1) + " is longer than " +
                            std::to_string(MAX_FIELD_NAME) + " bytes";
                    return std::nullopt;
                }
            }
            // Uris shares the place of Url, so whoever reads map.url must look in map.columns to
            // learn whether the cell holds one address or a list.
            const std::pair<Column, std::optional<std::size_t>*> places[] = {
                {Column::Title, &map.title}, {Column::Password, &map.password}, {Column::Url, &map.url},
                {Column::Uris, &map.url},
                {Column::Username, &map.username}, {Column::Group, &map.group}, {Column::Type, &map.type},
                {Column::Icon, &map.icon}, {Column::Reprompt, &map.reprompt}};
            for (const auto& [what, place] : places) {
                if (what == column) {
                    *place = i;
                }
            }
            // The three lists grow together, so that index i means the same column in each.
            map.columns.push_back(column);
            map.names.push_back(std::move(name));
            map.secret.push_back(secret);
        }
        return map;
    }
    fault = UNKNOWN_HEADER;
    return std::nullopt;
}

std::string_view group_of_row(const ColumnMap& map, const std::vector<std::string_view>& row) {
    const std::string_view group = map.group ? trimmed(row[*map.group]) : std::string_view();
    if (!map.group_under_root) {
        return group;
    }
    // "Root/Web/Mail" becomes "Web/Mail". A path without a slash is the root itself and gives an
    // empty group.
    const std::size_t slash = group.find('/');
    return slash == std::string_view::npos ? std::string_view() : group.substr(slash + 1);
}

std::string extra_address_field(std::size_t number) {
    return "URL_" + std::to_string(number);
}

std::string_view address_of_row(const ColumnMap& map, const std::vector<std::string_view>& row) {
    if (!map.url) {
        return {};
    }
    const std::string_view cell = row[*map.url];
    // A list gives its first address: "a,b" is "a". Without a comma find returns npos, and substr
    // then takes the whole cell.
    return map.columns[*map.url] == Column::Uris ? trimmed(cell.substr(0, cell.find(','))) : cell;
}

bool in_recycle_bin(const ColumnMap& map, const std::vector<std::string_view>& row) {
    // Where the export has an icon column, a row with a blank icon is not counted as in the bin
    // whatever its group is called. Without that column the group alone decides.
    if (!map.group_under_root || (map.icon && trimmed(row[*map.icon]).empty())) {
        return false;
    }
    const std::string_view below = group_of_row(map, row);
    // Only the first part below the root counts: "Root/Recycle Bin/Old" is in the bin,
    // "Root/Web/Recycle Bin" is not.
    return below.substr(0, below.find('/')) == RECYCLE_BIN;
}

EntryDetails details_of_row(const ColumnMap& map, const std::vector<std::string_view>& row,
                            std::vector<std::string>* renamed) {
    EntryDetails details;
    // Made anew for each row, so names are numbered within one entry and not across the file.
    OwnFields own{details, {}, {}, renamed};
    for (std::size_t i = 0; i < row.size(); ++i) {
        const std::string_view cell = row[i];
        switch (map.columns[i]) {
        case Column::Username: details.username.assign(cell); break;
        case Column::Url: details.url.assign(cell); break;
        case Column::Uris: {
            std::size_t count = 0;
            for (std::string_view rest = cell; !rest.empty();) {
                const std::size_t comma = rest.find(',');
                const std::string_view uri = trimmed(rest.substr(0, comma));
                rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
                if (uri.empty()) {
                    continue;
                }
                // Blank parts are not counted: in "a,,b" the url is "a", and "b" becomes the
                // second address, "URL_2".
                if (++count == 1) {
                    details.url.assign(uri);
                } else {
                    own.add(extra_address_field(count), uri, false);
                }
            }
            break;
        }
        case Column::Notes: details.notes.assign(cell); break;
        case Column::Otp: details.otp.assign(cell); break;
        case Column::Group: details.group.assign(group_of_row(map, row)); break;
        case Column::Created:
        case Column::Modified:
            if (!trimmed(cell).empty()) {
                const std::optional<std::int64_t> time = map.milliseconds ? parse_milliseconds(cell) : parse_iso_time(cell);
                if (!time) {
                    // A time that cannot be read is kept as text under the column's name, and the
                    // entry's own time stays unset.
                    own.add(map.names[i], cell, false);
                } else {
                    (map.columns[i] == Column::Created ? details.created : details.modified) = *time;
                }
            }
            break;
        case Column::Fields: add_bitwarden_fields(own, map.names[i], cell); break;
        case Column::Favorite:
            // A blank cell or "0" means no favorite; anything else adds the tag.
            if (!trimmed(cell).empty() && trimmed(cell) != "0") {
                details.tags.push_back(Secret(FAVORITE_TAG));
            }
            break;
        case Column::Own: own.add(map.names[i], cell, map.secret[i]); break;
        // These cells leave nothing in the details. The map holds their positions for other uses,
        // as in_recycle_bin has for the icon.
        case Column::Title:
        case Column::Password:
        case Column::Type:
        case Column::Icon:
        case Column::Reprompt: break;
        }
    }
    return details;
}

DetailsLeftOut fields_in(const EntryDetails& details) {
    return details_left_out(details, true);
}

std::string iso_time(std::int64_t seconds) {
    // A time of more than four digits of year is none an import reads.
    if (seconds == 0 || seconds < FIRST_TIME || seconds > LAST_TIME) {
        // Zero stands for a time not known, so the first second of 1970 is written as empty too.
        return "";
    }
    const std::chrono::sys_seconds time{std::chrono::seconds(seconds)};
    // Rounded down, not toward zero, so that the time of day is not negative before 1970: -1 is
    // 23:59:59 on 1969-12-31.
    const std::chrono::sys_days day = std::chrono::floor<std::chrono::days>(time);
    const std::chrono::year_month_day date{day};
    const std::chrono::hh_mm_ss clock{time - day};
    char written[64];
    std::snprintf(written, sizeof written, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return written;
}

// Reads a date and a time to the second, parted by T or a space, with an optional fraction and an
// optional zone: Z, +HH, +HHMM or +HH:MM. Without a zone the time counts as UTC.
std::optional<std::int64_t> parse_iso_time(std::string_view text) {
    text = trimmed(text);
    // Reads exactly `count` digits at a fixed place, and gives nothing where the text is too short
    // or holds anything else.
    const auto number = [&text](std::size_t at, std::size_t count) -> std::optional<int> {
        if (text.size() < at + count) {
            return std::nullopt;
        }
        int value = 0;
        for (std::size_t i = at; i < at + count; ++i) {
            if (text[i] < '0' || text[i] > '9') {
                return std::nullopt;
            }
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const std::optional<int> year = number(0, 4), month = number(5, 2), day = number(8, 2), hour = number(11, 2),
                             minute = number(14, 2), second = number(17, 2);
    // The numbers are tested before the marks between them: seconds found at 17 and 18 prove the
    // text has 19 bytes, so indexing up to 16 stays inside it. A leap second, 60, is refused.
    if (!year || !month || !day || !hour || !minute || !second || text[4] != '-' || text[7] != '-' ||
        (text[10] != 'T' && text[10] != ' ') || text[13] != ':' || text[16] != ':' || *hour > 23 || *minute > 59 ||
        *second > 59) {
        return std::nullopt;
    }
    std::size_t at = 19;
    if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
        const std::size_t digits = text.find_first_not_of("0123456789", at + 1);
        at = digits == std::string_view::npos ? text.size() : digits;
        // Still 20 means that no digit followed the point or comma. A fraction that is there is
        // passed over and not rounded.
        if (at == 20) {
            return std::nullopt;
        }
    }
    const std::string_view zone = text.substr(at);
    std::int64_t offset = 0;
    if (!zone.empty() && zone != "Z" && zone != "z") {
        const std::optional<int> hours = number(at + 1, 2);
        // -1: the zone's minutes are not there as they should be.
        int minutes = -1;
        if (zone.size() == 3) {
            minutes = 0;
        } else if (zone.size() == 5 || (zone.size() == 6 && zone[3] == ':')) {
            // The minutes are the last two characters with or without the colon: 30 in both
            // "+0230" and "+02:30".
            minutes = number(at + zone.size() - 2, 2).value_or(-1);
        }
        if ((zone[0] != '+' && zone[0] != '-') || !hours || minutes < 0 || *hours > 23 || minutes > 59) {
            return std::nullopt;
        }
        // Seconds the zone is ahead of UTC, 7200 for "+02:00", so they are taken off below.
        offset = (zone[0] == '-' ? -1 : 1) * (std::int64_t{*hours} * 3600 + std::int64_t{minutes} * 60);
    }
    const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    // Refuses days the calendar lacks, such as February 30 or month 0, before they are turned into
    // a day count.
    if (!date.ok()) {
        return std::nullopt;
    }
    // 1970-01-02T01:00:00+02:00 is 86400 + 3600 - 7200 = 82800, which is 23:00 UTC the day before.
    const std::int64_t seconds = seconds_of(date) + std::int64_t{*hour} * 3600 + *minute * 60 + *second - offset;
    // The zone can carry a valid date out of the range: midnight on 0000-01-01 at +01:00 falls in
    // the year before and is refused, so iso_time can write back any result but zero.
    if (seconds < FIRST_TIME || seconds > LAST_TIME) {
        return std::nullopt;
    }
    return seconds;
}

}  // namespace vardeko
