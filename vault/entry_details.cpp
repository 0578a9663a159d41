#include "vault/entry_details.h"

#include <algorithm>
#include <deque>
#include <set>
#include <string>
#include <stdexcept>

#include "vault/ascii_case.h"
#include "vault/little_endian.h"

namespace vardeko {

namespace {

const unsigned char FIRST_TAG = 1;

// The tags after the standard fields' (STANDARD_FIELDS), in this order;
// custom fields and earlier passwords may repeat, in their own order.
enum Tag : unsigned char {
    CREATED = 6,
    MODIFIED = 7,
    CUSTOM = 8,
    EARLIER = 9,
};

constexpr bool standard_tags_come_first() {
    unsigned char last = 0;
    for (const FieldRow& row : STANDARD_FIELDS) {
        if (row.tag != last + 1) {
            return false;
        }
        last = row.tag;
    }
    return last + 1 == CREATED;
}
static_assert(standard_tags_come_first(), "the standard fields' tags are 1, 2, ... up to the times'");

const std::size_t LENGTH_SIZE = 4;
const std::size_t TIME_SIZE = 8;
const std::uint64_t MAX_FIELD = 0xffffffff;
const unsigned char SECRET_FLAG = 1;

void append_le(Secret& out, std::uint64_t value, std::size_t size) {
    char bytes[TIME_SIZE];
    write_le(bytes, value, size);
    out.append(bytes, size);
}

void append_field(Secret& out, unsigned char tag, std::string_view head, std::string_view value) {
    const std::size_t length = head.size() + value.size();
    if (length > MAX_FIELD) {
        throw std::length_error("a field too long for the sealed format");
    }
    out += static_cast<char>(tag);
    append_le(out, length, LENGTH_SIZE);
    out += head;
    out += value;
}

void append_time(Secret& out, Tag tag, std::int64_t time) {
    if (time != 0) {
        Secret value;
        append_le(value, static_cast<std::uint64_t>(time), TIME_SIZE);
        append_field(out, tag, value, {});
    }
}

// The standard field stored under `tag`; null for the other tags.
const FieldRow* row_of_tag(unsigned char tag) {
    return tag >= FIRST_TAG && tag < CREATED ? &STANDARD_FIELDS[tag - FIRST_TAG] : nullptr;
}

// A custom field named like a standard one (as another program may write
// it) gets the first free name with a number ("URL (2)"), so that it is
// neither listed beside the real one nor hidden by it. What was renamed
// goes to `renamed` ("URL as URL (2)"). The names taken are looked up in
// sorted order: a file whose entry holds "URL (2)" to "URL (100000)" as
// well costs n log n, not n^2.
void rename_reserved(EntryDetails& details, std::vector<std::string>* renamed) {
    if (std::none_of(details.custom.begin(), details.custom.end(),
                     [](const CustomField& field) { return is_reserved_field_name(field.name); })) {
        return;
    }
    // Names made here are kept in `made_names`, which never moves them.
    std::deque<std::string> made_names;
    std::set<std::string_view, CaselessLess> taken;
    for (const CustomField& field : details.custom) {
        taken.insert(field.name);
    }
    for (CustomField& field : details.custom) {
        if (!is_reserved_field_name(field.name)) {
            continue;
        }
        std::string made;
        for (std::size_t number = 2;; ++number) {
            made = field.name + " (" + std::to_string(number) + ")";
            if (!taken.contains(made)) {
                break;
            }
        }
        taken.insert(made_names.emplace_back(made));
        if (renamed != nullptr) {
            renamed->push_back(field.name + " as " + made);
        }
        field.name = std::move(made);
    }
}

// Reads the fields of `bytes` in order, handing each to `take` (tag and
// value); false when they do not parse: a length past the end, a tag out
// of order or unknown, a time or custom field of the wrong shape, more
// earlier passwords than are kept.
template <typename Take>
bool read_fields(std::string_view bytes, Take take) {
    std::size_t at = 0;
    unsigned char last = 0;
    std::size_t earlier = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < 1 + LENGTH_SIZE) {
            return false;
        }
        const auto tag = static_cast<unsigned char>(bytes[at]);
        const std::uint64_t length = read_u32(bytes, at + 1);
        at += 1 + LENGTH_SIZE;
        if (length > bytes.size() - at || tag < FIRST_TAG || tag > EARLIER || tag < last ||
            (tag == last && tag < CUSTOM)) {
            return false;
        }
        const std::string_view value = bytes.substr(at, length);
        if ((tag == CREATED || tag == MODIFIED) && value.size() != TIME_SIZE) {
            return false;
        }
        if (tag == CUSTOM && (value.size() < 1 + LENGTH_SIZE ||
                              read_u32(value, 1) == 0 ||
                              read_u32(value, 1) > value.size() - 1 - LENGTH_SIZE ||
                              static_cast<unsigned char>(value[0]) > SECRET_FLAG)) {
            return false;
        }
        if (tag == EARLIER && (value.size() <= TIME_SIZE || ++earlier > HISTORY_KEPT)) {
            return false;
        }
        if (tag < CREATED && value.empty()) {
            return false;
        }
        if (!take(tag, value)) {
            return false;
        }
        last = tag;
        at += length;
    }
    return true;
}

// Keeps the last HISTORY_KEPT of a history, oldest first.
void drop_oldest(std::vector<EarlierPassword, WipingAllocator<EarlierPassword>>& history) {
    if (history.size() > HISTORY_KEPT) {
        history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(history.size() - HISTORY_KEPT));
    }
}

}  // namespace

bool same_field_name(std::string_view left, std::string_view right) {
    return same_ignoring_case(left, right);
}

const FieldRow* standard_field(std::string_view name) {
    for (const FieldRow& row : STANDARD_FIELDS) {
        if (same_field_name(name, row.name)) {
            return &row;
        }
    }
    return nullptr;
}

std::size_t fields_held(const EntryDetails& details) {
    std::size_t held = details.custom.size();
    for (const FieldRow& row : STANDARD_FIELDS) {
        held += (details.*row.value).empty() ? 0 : 1;
    }
    return held;
}

Secret encode_details(const EntryDetails& details) {
    Secret out;
    for (const FieldRow& row : STANDARD_FIELDS) {
        if (!(details.*row.value).empty()) {
            append_field(out, row.tag, details.*row.value, {});
        }
    }
    append_time(out, CREATED, details.created);
    append_time(out, MODIFIED, details.modified);
    for (const CustomField& field : details.custom) {
        Secret head;
        head += static_cast<char>(field.secret ? SECRET_FLAG : 0);
        append_le(head, field.name.size(), LENGTH_SIZE);
        head += field.name;
        append_field(out, CUSTOM, head, field.value);
    }
    for (const EarlierPassword& earlier : details.history) {
        Secret head;
        append_le(head, static_cast<std::uint64_t>(earlier.replaced_at), TIME_SIZE);
        append_field(out, EARLIER, head, earlier.password);
    }
    return out;
}

std::optional<EntryDetails> decode_details(std::string_view bytes, std::vector<std::string>* renamed) {
    EntryDetails details;
    const bool parsed = read_fields(bytes, [&details](unsigned char tag, std::string_view value) {
        if (const FieldRow* row = row_of_tag(tag)) {
            (details.*row->value).assign(value);
        } else if (tag == CREATED || tag == MODIFIED) {
            (tag == CREATED ? details.created : details.modified) =
                static_cast<std::int64_t>(read_u64(value, 0));
        } else if (tag == CUSTOM) {
            const std::size_t name_size = read_u32(value, 1);
            const std::string_view name = value.substr(1 + LENGTH_SIZE, name_size);
            details.custom.push_back({std::string(name), Secret(value.substr(1 + LENGTH_SIZE + name_size)),
                                      value[0] == static_cast<char>(SECRET_FLAG)});
        } else {
            details.history.push_back(
                {Secret(value.substr(TIME_SIZE)), static_cast<std::int64_t>(read_u64(value, 0))});
        }
        return true;
    });
    if (!parsed) {
        return std::nullopt;
    }
    if (!details.custom.empty()) {
        std::vector<std::string_view> names;
        names.reserve(details.custom.size());
        for (const CustomField& field : details.custom) {
            names.push_back(field.name);
        }
        if (names_repeat(std::move(names), CaselessLess())) {
            return std::nullopt;
        }
        rename_reserved(details, renamed);
    }
    return details;
}

bool details_parse(std::string_view bytes) {
    // Custom names must differ without case: the few entries that have
    // custom fields are decoded for that, the rest only walked.
    bool custom = false;
    if (!read_fields(bytes, [&custom](unsigned char tag, std::string_view) {
            custom = custom || tag == CUSTOM;
            return true;
        })) {
        return false;
    }
    return !custom || decode_details(bytes).has_value();
}

bool is_standard_field(std::string_view name) {
    return standard_field(name) != nullptr;
}

bool is_reserved_field_name(std::string_view name) {
    return is_standard_field(name) || same_field_name(name, "password");
}

CustomField* custom_field(EntryDetails& details, std::string_view name) {
    const auto found = std::find_if(details.custom.begin(), details.custom.end(),
                                    [name](const CustomField& field) { return same_field_name(field.name, name); });
    return found == details.custom.end() ? nullptr : &*found;
}

const CustomField* custom_field(const EntryDetails& details, std::string_view name) {
    return custom_field(const_cast<EntryDetails&>(details), name);
}

const Secret* field_value(const EntryDetails& details, std::string_view name) {
    if (const FieldRow* row = standard_field(name)) {
        return &(details.*row->value);
    }
    const CustomField* field = custom_field(details, name);
    return field == nullptr ? nullptr : &field->value;
}

void set_field(EntryDetails& details, std::string_view name, std::string_view value) {
    if (const FieldRow* row = standard_field(name)) {
        (details.*row->value).assign(value);
        return;
    }
    if (CustomField* field = custom_field(details, name)) {
        if (value.empty()) {
            details.custom.erase(details.custom.begin() + (field - details.custom.data()));
        } else {
            field->value.assign(value);
        }
        return;
    }
    if (!value.empty()) {
        details.custom.push_back({std::string(name), Secret(value), false});
    }
}

EarlierPasswords joined_history(const EarlierPasswords& mine, const EarlierPasswords& theirs, bool mine_stays) {
    EarlierPasswords joined;
    // A password joined already keeps the later time; a new one comes in
    // where there is room, or anyway without `mine_stays`.
    const auto join = [&joined, mine_stays](const EarlierPassword& earlier) {
        const auto same = std::find_if(joined.begin(), joined.end(), [&earlier](const EarlierPassword& kept) {
            return kept.password == earlier.password;
        });
        if (same != joined.end()) {
            same->replaced_at = std::max(same->replaced_at, earlier.replaced_at);
        } else if (!mine_stays || joined.size() < HISTORY_KEPT) {
            joined.push_back(earlier);
        }
    };
    const auto latest_first = [](const EarlierPasswords& history) {
        EarlierPasswords sorted = history;
        std::stable_sort(sorted.begin(), sorted.end(), [](const EarlierPassword& left, const EarlierPassword& right) {
            return left.replaced_at > right.replaced_at;
        });
        return sorted;
    };
    for (const EarlierPasswords* side : {&mine, &theirs}) {
        for (const EarlierPassword& earlier : mine_stays ? latest_first(*side) : *side) {
            join(earlier);
        }
    }
    std::stable_sort(joined.begin(), joined.end(), [](const EarlierPassword& left, const EarlierPassword& right) {
        return left.replaced_at < right.replaced_at;
    });
    drop_oldest(joined);
    return joined;
}

bool holds_password(const EarlierPasswords& history, std::string_view password) {
    return std::any_of(history.begin(), history.end(),
                       [password](const EarlierPassword& earlier) { return earlier.password == password; });
}

EntryDetails merged_side(std::string_view bytes, std::optional<std::int64_t> now, bool* doubted,
                         std::vector<std::string>* renamed) {
    std::optional<EntryDetails> decoded = bytes.empty() ? std::nullopt : decode_details(bytes, renamed);
    EntryDetails details = decoded ? std::move(*decoded) : EntryDetails();
    if (!now) {
        return details;
    }
    const auto believed = [&](std::int64_t& time) {
        if (time > *now + CLOCK_ALLOWANCE) {
            time = *now;
            if (doubted != nullptr) {
                *doubted = true;
            }
        }
    };
    believed(details.created);
    believed(details.modified);
    for (EarlierPassword& earlier : details.history) {
        believed(earlier.replaced_at);
    }
    return details;
}

void add_to_history(EntryDetails& details, std::string_view password, std::int64_t when) {
    if (password.empty()) {
        return;
    }
    details.history.push_back({Secret(password), when});
    drop_oldest(details.history);
}

}  // namespace vardeko
