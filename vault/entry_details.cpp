#include "vault/entry_details.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <stdexcept>
#include <utility>

#include "vault/ascii_case.h"
#include "vault/little_endian.h"

namespace vardeko {

namespace {

const unsigned char FIRST_TAG = 1;

// The tags after the standard fields' (STANDARD_FIELDS), in this order;
// custom fields, tags, attachments and earlier versions may repeat, in
// their own order. An earlier version is an EARLIER where it knows its
// password alone (all that vaults kept before whole versions, kept in
// their bytes) and a VERSION where it holds fields: the two are one list,
// oldest first, after the fields; the fields' change times come last.
// Inside a version, an attachment with the name and bytes of one the entry
// holds is a SHARED_ATTACHMENT, its name alone: a file kept in an entry
// that changed ten times is stored once, not eleven times.
enum Tag : unsigned char {
    CREATED = 6,
    MODIFIED = 7,
    CUSTOM = 8,
    EARLIER = 9,
    TAG = 10,
    EXPIRES = 11,
    ATTACHMENT = 12,
    VERSION = 13,
    FIELD_TIME = 14,
    SHARED_ATTACHMENT = 15,
};

constexpr bool repeats(unsigned char tag) {
    return tag == CUSTOM || tag == EARLIER || tag == TAG || tag == ATTACHMENT || tag == VERSION ||
           tag == FIELD_TIME || tag == SHARED_ATTACHMENT;
}

// The field a change time names, from its byte; nullopt for a byte that
// names none.
std::optional<TimedField> timed_field_of(unsigned char byte) {
    if (byte < CREATED || byte == CUSTOM || byte == TAG || byte == EXPIRES || byte == ATTACHMENT) {
        return static_cast<TimedField>(byte);
    }
    return std::nullopt;
}

constexpr bool named(TimedField field) {
    return field == TimedField::Custom || field == TimedField::Attachment;
}

// Where a tag may come: EARLIER and VERSION interleave at the end, and a
// version's attachments of both kinds in its own order.
constexpr unsigned char place_of(unsigned char tag) {
    return tag == EARLIER             ? static_cast<unsigned char>(VERSION)
           : tag == SHARED_ATTACHMENT ? static_cast<unsigned char>(ATTACHMENT)
                                      : tag;
}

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

void append_time(Secret& out, unsigned char tag, std::int64_t time) {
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
void rename_reserved(EntryFields& details, std::vector<std::string>* renamed) {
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
// of order or unknown, a time, custom field, attachment or version of the
// wrong shape, more earlier versions than are kept. An earlier version's
// own fields (`nested`) hold no history.
template <typename Take>
bool read_fields(std::string_view bytes, Take take, bool nested = false) {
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
        if (length > bytes.size() - at || tag < FIRST_TAG || tag > SHARED_ATTACHMENT ||
            place_of(tag) < place_of(last) || (tag == last && !repeats(tag)) ||
            (nested && (tag == EARLIER || tag == VERSION || tag == FIELD_TIME)) ||
            (!nested && tag == SHARED_ATTACHMENT)) {
            return false;
        }
        const std::string_view value = bytes.substr(at, length);
        if ((tag == CREATED || tag == MODIFIED || tag == EXPIRES) && value.size() != TIME_SIZE) {
            return false;
        }
        if (tag == CUSTOM && (value.size() < 1 + LENGTH_SIZE ||
                              read_u32(value, 1) == 0 ||
                              read_u32(value, 1) > value.size() - 1 - LENGTH_SIZE ||
                              static_cast<unsigned char>(value[0]) > SECRET_FLAG)) {
            return false;
        }
        if (tag == ATTACHMENT &&
            (value.size() < LENGTH_SIZE || read_u32(value, 0) == 0 || read_u32(value, 0) > value.size() - LENGTH_SIZE)) {
            return false;
        }
        if (tag == VERSION && (value.size() < TIME_SIZE + LENGTH_SIZE ||
                               read_u32(value, TIME_SIZE) > value.size() - TIME_SIZE - LENGTH_SIZE)) {
            return false;
        }
        if (tag == EARLIER && value.size() <= TIME_SIZE) {
            return false;
        }
        // A time, the field's byte and, for a field of the user's own or an
        // attachment, its name: never empty, and for no other field.
        if (tag == FIELD_TIME) {
            const std::optional<TimedField> field =
                value.size() > TIME_SIZE ? timed_field_of(static_cast<unsigned char>(value[TIME_SIZE]))
                                         : std::nullopt;
            if (!field || named(*field) != (value.size() > TIME_SIZE + 1)) {
                return false;
            }
        }
        if ((tag == EARLIER || tag == VERSION) && ++earlier > HISTORY_KEPT) {
            return false;
        }
        if ((tag < CREATED || tag == TAG || tag == SHARED_ATTACHMENT) && value.empty()) {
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

// An earlier version's parts: its password, and its own fields' bytes.
struct VersionParts {
    std::int64_t replaced_at;
    std::string_view password;
    std::string_view fields;
};

VersionParts version_parts(std::string_view value) {
    const std::size_t password_size = read_u32(value, TIME_SIZE);
    return {static_cast<std::int64_t>(read_u64(value, 0)), value.substr(TIME_SIZE + LENGTH_SIZE, password_size),
            value.substr(TIME_SIZE + LENGTH_SIZE + password_size)};
}

std::string_view attachment_name(std::string_view value) {
    return value.substr(LENGTH_SIZE, read_u32(value, 0));
}

FieldTime field_time_of(std::string_view value) {
    return {static_cast<TimedField>(value[TIME_SIZE]), std::string(value.substr(TIME_SIZE + 1)),
            static_cast<std::int64_t>(read_u64(value, 0))};
}

// Whether the names a set of fields gives repeat: custom fields' without
// case, tags' and attachments' exactly; and whether each attachment a
// version shares is one the entry holds (`held`, sorted). Views into
// `bytes`, nothing built: the reader checks every entry of a file this
// way.
bool names_differ(std::string_view bytes, bool nested, const std::vector<std::string_view>* held = nullptr) {
    std::vector<std::string_view> custom;
    std::vector<std::string_view> tags;
    std::vector<std::string_view> attachments;
    // Each field has one change time: the named ones by name, as the
    // fields themselves are told apart, the others by their byte.
    std::vector<std::string_view> custom_times;
    std::vector<std::string_view> attachment_times;
    std::vector<std::string_view> other_times;
    // The entry's attachments' names, sorted once its first version comes:
    // all attachments come before the versions.
    std::optional<std::vector<std::string_view>> sorted_attachments;
    bool versions_parse = true;
    const bool parsed = read_fields(
        bytes,
        [&](unsigned char tag, std::string_view value) {
            if (tag == CUSTOM) {
                custom.push_back(value.substr(1 + LENGTH_SIZE, read_u32(value, 1)));
            } else if (tag == TAG) {
                tags.push_back(value);
            } else if (tag == ATTACHMENT) {
                attachments.push_back(attachment_name(value));
            } else if (tag == SHARED_ATTACHMENT) {
                attachments.push_back(value);
                versions_parse = held != nullptr && std::binary_search(held->begin(), held->end(), value);
            } else if (tag == VERSION) {
                if (!sorted_attachments) {
                    sorted_attachments = attachments;
                    std::sort(sorted_attachments->begin(), sorted_attachments->end());
                }
                versions_parse =
                    versions_parse && names_differ(version_parts(value).fields, true, &*sorted_attachments);
            } else if (tag == FIELD_TIME) {
                const auto field = static_cast<TimedField>(value[TIME_SIZE]);
                (field == TimedField::Custom       ? custom_times
                 : field == TimedField::Attachment ? attachment_times
                                                   : other_times)
                    .push_back(field == TimedField::Custom || field == TimedField::Attachment
                                   ? value.substr(TIME_SIZE + 1)
                                   : value.substr(TIME_SIZE, 1));
            }
            return versions_parse;
        },
        nested);
    return parsed && versions_parse && !names_repeat(std::move(custom), CaselessLess()) &&
           !names_repeat(std::move(tags), std::less<>()) && !names_repeat(std::move(attachments), std::less<>()) &&
           !names_repeat(std::move(custom_times), CaselessLess()) &&
           !names_repeat(std::move(attachment_times), std::less<>()) &&
           !names_repeat(std::move(other_times), std::less<>());
}

// `shared`: the entry's attachments, for a version's fields; an attachment
// of the version alike in name and bytes is written by its name.
void encode_fields(Secret& out, const EntryFields& fields, const Attachments* shared = nullptr) {
    for (const FieldRow& row : STANDARD_FIELDS) {
        if (!(fields.*row.value).empty()) {
            append_field(out, row.tag, fields.*row.value, {});
        }
    }
    append_time(out, CREATED, fields.created);
    append_time(out, MODIFIED, fields.modified);
    for (const CustomField& field : fields.custom) {
        Secret head;
        head += static_cast<char>(field.secret ? SECRET_FLAG : 0);
        append_le(head, field.name.size(), LENGTH_SIZE);
        head += field.name;
        append_field(out, CUSTOM, head, field.value);
    }
    for (const Secret& tag : fields.tags) {
        append_field(out, TAG, tag, {});
    }
    append_time(out, EXPIRES, fields.expires);
    for (const Attachment& attachment : fields.attachments) {
        if (shared != nullptr && std::find(shared->begin(), shared->end(), attachment) != shared->end()) {
            append_field(out, SHARED_ATTACHMENT, attachment.name, {});
            continue;
        }
        Secret head;
        append_le(head, attachment.name.size(), LENGTH_SIZE);
        head += attachment.name;
        append_field(out, ATTACHMENT, head, attachment.bytes);
    }
}

// Takes one field read by read_fields into `fields`; false for the tags
// that are not fields (the history's).
bool take_field(EntryFields& fields, unsigned char tag, std::string_view value) {
    if (const FieldRow* row = row_of_tag(tag)) {
        (fields.*row->value).assign(value);
    } else if (tag == CREATED || tag == MODIFIED || tag == EXPIRES) {
        (tag == CREATED ? fields.created : tag == MODIFIED ? fields.modified : fields.expires) =
            static_cast<std::int64_t>(read_u64(value, 0));
    } else if (tag == CUSTOM) {
        const std::size_t name_size = read_u32(value, 1);
        const std::string_view name = value.substr(1 + LENGTH_SIZE, name_size);
        fields.custom.push_back({std::string(name), Secret(value.substr(1 + LENGTH_SIZE + name_size)),
                                 value[0] == static_cast<char>(SECRET_FLAG)});
    } else if (tag == TAG) {
        fields.tags.emplace_back(value);
    } else if (tag == ATTACHMENT) {
        const std::string_view name = attachment_name(value);
        fields.attachments.push_back({std::string(name), Secret(value.substr(LENGTH_SIZE + name.size()))});
    } else {
        return false;
    }
    return true;
}

// Keeps the last HISTORY_KEPT of a history, oldest first.
void drop_oldest(EarlierVersions& history) {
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

std::size_t fields_held(const EntryFields& details) {
    std::size_t held = details.custom.size();
    for (const FieldRow& row : STANDARD_FIELDS) {
        held += (details.*row.value).empty() ? 0 : 1;
    }
    return held;
}

Secret encode_details(const EntryDetails& details) {
    Secret out;
    encode_fields(out, details);
    for (const EarlierVersion& earlier : details.history) {
        Secret head;
        append_le(head, static_cast<std::uint64_t>(earlier.replaced_at), TIME_SIZE);
        if (earlier.fields == EntryFields() && !earlier.password.empty()) {
            append_field(out, EARLIER, head, earlier.password);
            continue;
        }
        append_le(head, earlier.password.size(), LENGTH_SIZE);
        head += earlier.password;
        encode_fields(head, earlier.fields, &details.attachments);
        append_field(out, VERSION, head, {});
    }
    for (const FieldTime& time : details.field_times) {
        Secret value;
        append_le(value, static_cast<std::uint64_t>(time.at), TIME_SIZE);
        value += static_cast<char>(time.field);
        value += time.name;
        append_field(out, FIELD_TIME, value, {});
    }
    return out;
}

std::optional<EntryDetails> decode_details(std::string_view bytes, std::vector<std::string>* renamed) {
    if (!names_differ(bytes, false)) {
        return std::nullopt;
    }
    EntryDetails details;
    read_fields(bytes, [&details](unsigned char tag, std::string_view value) {
        if (take_field(details, tag, value)) {
            return true;
        }
        if (tag == EARLIER) {
            details.history.push_back(
                {Secret(value.substr(TIME_SIZE)), static_cast<std::int64_t>(read_u64(value, 0)), {}});
            return true;
        }
        if (tag == FIELD_TIME) {
            details.field_times.push_back(field_time_of(value));
            return true;
        }
        const VersionParts parts = version_parts(value);
        EarlierVersion& earlier = details.history.emplace_back();
        earlier.password.assign(parts.password);
        earlier.replaced_at = parts.replaced_at;
        return read_fields(
            parts.fields,
            [&earlier, &details](unsigned char field_tag, std::string_view field) {
                if (field_tag == SHARED_ATTACHMENT) {
                    // Checked to be there by names_differ.
                    earlier.fields.attachments.push_back(*std::find_if(
                        details.attachments.begin(), details.attachments.end(),
                        [field](const Attachment& held) { return held.name == field; }));
                    return true;
                }
                return take_field(earlier.fields, field_tag, field);
            },
            true);
    });
    rename_reserved(details, renamed);
    for (EarlierVersion& earlier : details.history) {
        rename_reserved(earlier.fields, nullptr);
    }
    return details;
}

bool details_parse(std::string_view bytes, bool before_versions) {
    if (before_versions) {
        // Tags, expiry, attachments and whole versions came with version 4.
        bool later = false;
        if (!read_fields(bytes, [&later](unsigned char tag, std::string_view) {
                later = later || tag > EARLIER;
                return !later;
            })) {
            return false;
        }
    }
    return names_differ(bytes, false);
}

bool is_standard_field(std::string_view name) {
    return standard_field(name) != nullptr;
}

bool is_reserved_field_name(std::string_view name) {
    return is_standard_field(name) || same_field_name(name, "password") || same_field_name(name, TAGS_FIELD) ||
           same_field_name(name, EXPIRES_FIELD);
}

CustomField* custom_field(EntryFields& details, std::string_view name) {
    const auto found = std::find_if(details.custom.begin(), details.custom.end(),
                                    [name](const CustomField& field) { return same_field_name(field.name, name); });
    return found == details.custom.end() ? nullptr : &*found;
}

const CustomField* custom_field(const EntryFields& details, std::string_view name) {
    return custom_field(const_cast<EntryFields&>(details), name);
}

const Secret* field_value(const EntryFields& details, std::string_view name) {
    if (const FieldRow* row = standard_field(name)) {
        return &(details.*row->value);
    }
    const CustomField* field = custom_field(details, name);
    return field == nullptr ? nullptr : &field->value;
}

void set_field(EntryFields& details, std::string_view name, std::string_view value) {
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

EarlierVersions joined_history(const EarlierVersions& mine, const EarlierVersions& theirs, bool mine_stays) {
    EarlierVersions joined;
    // A version joined already keeps the later time; a new one comes in
    // where there is room, or anyway without `mine_stays`.
    const auto join = [&joined, mine_stays](const EarlierVersion& earlier) {
        const auto same = std::find_if(joined.begin(), joined.end(), [&earlier](const EarlierVersion& kept) {
            return kept.password == earlier.password && kept.fields == earlier.fields;
        });
        if (same != joined.end()) {
            same->replaced_at = std::max(same->replaced_at, earlier.replaced_at);
        } else if (!mine_stays || joined.size() < HISTORY_KEPT) {
            joined.push_back(earlier);
        }
    };
    const auto latest_first = [](const EarlierVersions& history) {
        EarlierVersions sorted = history;
        std::stable_sort(sorted.begin(), sorted.end(), [](const EarlierVersion& left, const EarlierVersion& right) {
            return left.replaced_at > right.replaced_at;
        });
        return sorted;
    };
    for (const EarlierVersions* side : {&mine, &theirs}) {
        for (const EarlierVersion& earlier : mine_stays ? latest_first(*side) : *side) {
            join(earlier);
        }
    }
    std::stable_sort(joined.begin(), joined.end(), [](const EarlierVersion& left, const EarlierVersion& right) {
        return left.replaced_at < right.replaced_at;
    });
    drop_oldest(joined);
    return joined;
}

bool holds_password(const EarlierVersions& history, std::string_view password) {
    return std::any_of(history.begin(), history.end(),
                       [password](const EarlierVersion& earlier) { return earlier.password == password; });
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
    for (FieldTime& time : details.field_times) {
        believed(time.at);
    }
    for (EarlierVersion& earlier : details.history) {
        believed(earlier.replaced_at);
        believed(earlier.fields.created);
        believed(earlier.fields.modified);
    }
    return details;
}

void add_to_history(EntryDetails& details, std::string_view password, const EntryFields& fields_then,
                    std::int64_t when) {
    if (password.empty() && fields_then == EntryFields()) {
        return;
    }
    details.history.push_back({Secret(password), when, fields_then});
    drop_oldest(details.history);
}

std::vector<std::string> changed_fields(std::string_view password_before, const EntryFields& before,
                                        std::string_view password_after, const EntryFields& after) {
    std::vector<std::string> changed;
    if (password_before != password_after) {
        changed.emplace_back("password");
    }
    for (const FieldRow& row : STANDARD_FIELDS) {
        if (before.*row.value != after.*row.value) {
            changed.emplace_back(row.name);
        }
    }
    // The user's own fields, as `after` orders them, then those it lost.
    for (const CustomField& field : after.custom) {
        const CustomField* was = custom_field(before, field.name);
        if (was == nullptr || was->value != field.value || was->secret != field.secret) {
            changed.push_back(field.name);
        }
    }
    for (const CustomField& field : before.custom) {
        if (custom_field(after, field.name) == nullptr) {
            changed.push_back(field.name);
        }
    }
    if (before.tags != after.tags) {
        changed.emplace_back("tags");
    }
    if (before.expires != after.expires) {
        changed.emplace_back("expires");
    }
    const auto attachment = [](const EntryFields& fields, std::string_view name) -> const Attachment* {
        const auto found = std::find_if(fields.attachments.begin(), fields.attachments.end(),
                                        [name](const Attachment& held) { return held.name == name; });
        return found == fields.attachments.end() ? nullptr : &*found;
    };
    for (const Attachment& held : after.attachments) {
        const Attachment* was = attachment(before, held.name);
        if (was == nullptr || was->bytes != held.bytes) {
            changed.push_back("attachment " + held.name);
        }
    }
    for (const Attachment& held : before.attachments) {
        if (attachment(after, held.name) == nullptr) {
            changed.push_back("attachment " + held.name);
        }
    }
    return changed;
}

DetailsLeftOut& DetailsLeftOut::operator+=(const DetailsLeftOut& other) {
    fields += other.fields;
    tags += other.tags;
    expiry_dates += other.expiry_dates;
    attachments += other.attachments;
    earlier_versions += other.earlier_versions;
    return *this;
}

DetailsLeftOut details_left_out(const EntryDetails& details, bool times) {
    DetailsLeftOut left_out;
    left_out.fields = fields_held(details) + (times && details.created != 0 ? 1 : 0) +
                      (times && details.modified != 0 ? 1 : 0);
    left_out.tags = details.tags.size();
    left_out.expiry_dates = details.expires != 0 ? 1 : 0;
    left_out.attachments = details.attachments.size();
    left_out.earlier_versions = details.history.size();
    return left_out;
}

std::string described(const DetailsLeftOut& left_out) {
    const std::pair<std::size_t, std::pair<const char*, const char*>> parts[] = {
        {left_out.fields, {"field", "fields"}},
        {left_out.tags, {"tag", "tags"}},
        {left_out.expiry_dates, {"expiry date", "expiry dates"}},
        {left_out.attachments, {"attachment", "attachments"}},
        {left_out.earlier_versions, {"earlier version", "earlier versions"}},
    };
    std::vector<std::string> named;
    for (const auto& [count, words] : parts) {
        if (count > 0) {
            named.push_back(std::to_string(count) + " " + (count == 1 ? words.first : words.second));
        }
    }
    std::string out;
    for (std::size_t i = 0; i < named.size(); ++i) {
        out += (i == 0 ? "" : i + 1 == named.size() ? " and " : ", ") + named[i];
    }
    return out;
}

}  // namespace vardeko
