#pragma once

// What each column of a keeper's CSV export becomes in an entry, and the
// columns vardeko's own export writes: KeePassXC's, in its order, then one
// per name of a field of the entries' own, so that the export imported
// again gives the same entries.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vault/ascii_case.h"
#include "vault/csv.h"
#include "vault/database.h"
#include "vault/entry_details.h"

namespace vardeko {

inline constexpr std::string_view EXPORT_COLUMNS[] = {"Group", "Title",    "Username", "Password",      "URL",
                                                      "Notes", "TOTP",     "Icon",     "Last Modified", "Created"};

// The root group KeePassXC's export names before every group; vardeko's
// writes one too, so that both read the same way.
inline constexpr std::string_view EXPORT_ROOT = "Root";

// A column (or a Bitwarden field) whose name ends so holds a field marked
// secret: CSV has no other place for the mark.
inline constexpr std::string_view SECRET_MARK = " (secret)";

// The tag of an entry that Bitwarden marks as a favorite.
inline constexpr std::string_view FAVORITE_TAG = "favorite";

// The longest name of a field the import makes: every row's field of a
// column repeats its name, so a longer one would let a small file cost
// much memory.
inline constexpr std::size_t MAX_FIELD_NAME = 200;

// Columns of fields of the entries' own that one export row holds beside
// KeePassXC's.
inline constexpr std::size_t MAX_OWN_COLUMNS = MAX_CSV_ROW_FIELDS - std::size(EXPORT_COLUMNS);

// Without the spaces and tabs around it.
std::string_view trimmed(std::string_view text);

// At most `size` bytes of `text`, not cutting a UTF-8 character.
std::string_view utf8_prefix(std::string_view text, std::size_t size);

// Uris: several addresses joined by ',' (Bitwarden's login_uri), the first
// the entry's URL, the others fields URL_2, URL_3, ... as Bitwarden's JSON
// export gives them.
enum class Column {
    Title, Password, Username, Url, Uris, Notes, Group, Otp, Created, Modified, Type, Fields, Icon, Reprompt, Favorite, Own
};

// Where the columns of a header go.
struct ColumnMap {
    // Whose export the header is ("Bitwarden").
    std::string_view format;
    // Times in milliseconds since the epoch (Firefox), else ISO 8601.
    bool milliseconds = false;
    // The group's path starts with the root group's name ("Root/Home"),
    // and a recycle bin below it holds what was deleted.
    bool group_under_root = false;
    // One per column of the header.
    std::vector<Column> columns;
    // The field an Own column fills, and what a Created or Modified column
    // that holds no time is kept as: the header's name, without the mark.
    std::vector<std::string> names;
    std::vector<bool> secret;
    // The first column of each kind the import reads itself.
    std::optional<std::size_t> title, password, url, username, group, type, icon, reprompt;
};

// nullopt, and `fault` says why, for a header that is no export vardeko
// knows.
std::optional<ColumnMap> map_columns(const std::vector<std::string_view>& header, std::string& fault);

// The group below the root group ("Root/Home/Web" gives "Home/Web"); the
// whole of it where the format has no root.
std::string_view group_of_row(const ColumnMap& map, const std::vector<std::string_view>& row);

// The field of an entry's address after its first (`number` from 2):
// "URL_2", which says what it is and is one word, as commands take a
// field's name.
std::string extra_address_field(std::size_t number);

// The row's address, the first where its column holds several.
std::string_view address_of_row(const ColumnMap& map, const std::vector<std::string_view>& row);

// Whether a row was deleted in its keeper: KeePassXC's recycle bin, below
// the root. vardeko's own export leaves Icon empty, where KeePassXC always
// writes one, so that an entry of vardeko's in a group of that name comes
// back.
bool in_recycle_bin(const ColumnMap& map, const std::vector<std::string_view>& row);

// Fields of the entry's own as an import brings them: names differ
// without case from each other and from the standard ones (and the
// password), so a later one of a name taken gets a number ("PIN (2)").
// A field without a value is none.
struct OwnFields {
    EntryDetails& details;
    std::unordered_set<std::string> taken = {};
    std::unordered_map<std::string, std::size_t> next_number = {};
    // Where the names renamed for being a standard field's go ("url as
    // url (2)"), for the user.
    std::vector<std::string>* renamed = nullptr;

    void add(std::string_view name, std::string_view value, bool secret);
};

// Every column of `row` but the title, password and type, as an entry's
// details. A cell that does not hold what its column says (a time that is
// none) is kept as a field of the entry's own, named as its column. A
// field of the entry's own named like a standard one gets a number ("url
// (2)"), and goes to `renamed` ("url as url (2)").
EntryDetails details_of_row(const ColumnMap& map, const std::vector<std::string_view>& row,
                            std::vector<std::string>* renamed = nullptr);

// What of `details` a legacy vault would lose: the fields, times
// included, the tags, expiry, attachments and earlier versions.
DetailsLeftOut fields_in(const EntryDetails& details);

// "2026-12-01T10:20:30Z"; empty for 0, which is no time, and for a time
// outside the years 0000 to 9999.
std::string iso_time(std::int64_t seconds);
// ISO 8601 as exports write it: a date, 'T' (or a space), a time of day
// with seconds (a fraction is dropped), then 'Z', an offset such as
// "+02:00", or nothing for UTC; years 0000 to 9999. nullopt otherwise.
std::optional<std::int64_t> parse_iso_time(std::string_view text);

struct CsvExport {
    Secret text;
    // Why there is none; empty when `text` stands.
    std::string fault;
};

// Every entry as a row under EXPORT_COLUMNS and the names of the entries'
// own fields (sorted, secret ones marked), in key order.
CsvExport export_csv(const Database& database);

}  // namespace vardeko
