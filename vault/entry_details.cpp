#include "vault/entry_details.h"

#include <algorithm>
#include <stdexcept>

#include "vault/ascii_case.h"
#include "vault/little_endian.h"

namespace vardeko {

namespace {

// One tag a field, in this order; custom fields and earlier passwords may
// repeat, in their own order.
enum Tag : unsigned char {
    USERNAME = 1,
    URL = 2,
    NOTES = 3,
    GROUP = 4,
    OTP = 5,
    CREATED = 6,
    MODIFIED = 7,
    CUSTOM = 8,
    EARLIER = 9,
};

const std::size_t LENGTH_SIZE = 4;
const std::size_t TIME_SIZE = 8;
const std::uint64_t MAX_FIELD = 0xffffffff;
const unsigned char SECRET_FLAG = 1;

void append_le(Secret& out, std::uint64_t value, std::size_t size) {
    char bytes[TIME_SIZE];
    write_le(bytes, value, size);
    out.append(bytes, size);
}

void append_field(Secret& out, Tag tag, std::string_view head, std::string_view value) {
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

Secret* standard_field(EntryDetails& details, Tag tag) {
    switch (tag) {
    case USERNAME: return &details.username;
    case URL: return &details.url;
    case NOTES: return &details.notes;
    case GROUP: return &details.group;
    case OTP: return &details.otp;
    default: return nullptr;
    }
}

std::optional<Tag> standard_tag(std::string_view name) {
    for (std::size_t i = 0; i < std::size(STANDARD_FIELDS); ++i) {
        if (same_field_name(name, STANDARD_FIELDS[i])) {
            return static_cast<Tag>(USERNAME + i);
        }
    }
    return std::nullopt;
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
        if (length > bytes.size() - at || tag < USERNAME || tag > EARLIER || tag < last ||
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
        if (!take(static_cast<Tag>(tag), value)) {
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

Secret encode_details(const EntryDetails& details) {
    Secret out;
    const Secret* standard[] = {&details.username, &details.url, &details.notes, &details.group, &details.otp};
    for (std::size_t i = 0; i < std::size(standard); ++i) {
        if (!standard[i]->empty()) {
            append_field(out, static_cast<Tag>(USERNAME + i), *standard[i], {});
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

std::optional<EntryDetails> decode_details(std::string_view bytes) {
    EntryDetails details;
    const bool parsed = read_fields(bytes, [&details](Tag tag, std::string_view value) {
        if (Secret* field = standard_field(details, tag)) {
            field->assign(value);
        } else if (tag == CREATED || tag == MODIFIED) {
            (tag == CREATED ? details.created : details.modified) =
                static_cast<std::int64_t>(read_u64(value, 0));
        } else if (tag == CUSTOM) {
            const std::size_t name_size = read_u32(value, 1);
            const std::string_view name = value.substr(1 + LENGTH_SIZE, name_size);
            if (custom_field(details, name) != nullptr) {
                return false;
            }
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
    return details;
}

bool details_parse(std::string_view bytes) {
    // Custom names must differ without case: the few entries that have
    // custom fields are decoded for that, the rest only walked.
    bool custom = false;
    if (!read_fields(bytes, [&custom](Tag tag, std::string_view) {
            custom = custom || tag == CUSTOM;
            return true;
        })) {
        return false;
    }
    return !custom || decode_details(bytes).has_value();
}

bool is_standard_field(std::string_view name) {
    return standard_tag(name).has_value();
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
    if (const std::optional<Tag> tag = standard_tag(name)) {
        return standard_field(const_cast<EntryDetails&>(details), *tag);
    }
    const CustomField* field = custom_field(details, name);
    return field == nullptr ? nullptr : &field->value;
}

void set_field(EntryDetails& details, std::string_view name, std::string_view value) {
    if (const std::optional<Tag> tag = standard_tag(name)) {
        standard_field(details, *tag)->assign(value);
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

void order_history(EntryDetails& details) {
    auto& history = details.history;
    std::stable_sort(history.begin(), history.end(), [](const EarlierPassword& left, const EarlierPassword& right) {
        return left.replaced_at < right.replaced_at;
    });
    drop_oldest(history);
}

void add_to_history(EntryDetails& details, std::string_view password, std::int64_t when) {
    if (password.empty()) {
        return;
    }
    details.history.push_back({Secret(password), when});
    drop_oldest(details.history);
}

}  // namespace vardeko
