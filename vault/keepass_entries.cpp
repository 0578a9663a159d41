#include "vault/keepass_entries.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "crypto/kdbx_crypto.h"
#include "vault/ascii_case.h"
#include "vault/base64.h"
#include "vault/csv_columns.h"
#include "vault/digest.h"
#include "vault/entry_details.h"
#include "vault/import_keys.h"

namespace vardeko {

namespace {

constexpr std::string_view STANDARD_STRINGS[] = {"Title", "UserName", "Password", "URL", "Notes"};

bool is_standard_string(std::string_view key) {
    return std::find(std::begin(STANDARD_STRINGS), std::end(STANDARD_STRINGS), key) != std::end(STANDARD_STRINGS);
}

// A field of the entry's own named as a standard string ("Title") would be
// a second string of that key, which the peers take for the standard one:
// it is written with this after its name, and read back without it.
constexpr std::string_view OWN_MARK = " (field)";

std::string keepass_name_of(const std::string& name) {
    return is_standard_string(name) || name == "otp" ? name + std::string(OWN_MARK) : name;
}

std::string own_name_of(const std::string& key) {
    if (key.ends_with(OWN_MARK)) {
        const std::string name = key.substr(0, key.size() - OWN_MARK.size());
        if (is_standard_string(name) || name == "otp") {
            return name;
        }
    }
    return key;
}

std::string_view value_of(const KeePassEntry& entry, std::string_view key) {
    const KeePassString* field = entry.string(key);
    return field == nullptr ? std::string_view() : std::string_view(field->value);
}

Secret base32_of(std::string_view bytes) {
    static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    Secret out;
    std::uint32_t bits = 0;
    int held = 0;
    for (const char byte : bytes) {
        bits = bits << 8U | static_cast<unsigned char>(byte);
        held += 8;
        while (held >= 5) {
            held -= 5;
            out += ALPHABET[(bits >> held) & 31U];
        }
    }
    if (held > 0) {
        out += ALPHABET[(bits << (5 - held)) & 31U];
    }
    return out;
}

int hex_digit(char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// An otpauth URI's label, percent-encoded.
void append_label(Secret& uri, std::string_view title) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    for (const char c : title) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || c == '-' || c == '_' || c == '.') {
            uri += c;
        } else {
            uri += '%';
            uri += HEX[byte >> 4];
            uri += HEX[byte & 15];
        }
    }
}

// KeePass 2.47's attributes for a code (`prefix` "TimeOtp-" or
// "HmacOtp-"), as the otpauth URI vardeko's codes are made from; empty when
// the entry has no secret of that kind.
Secret uri_of_keepass_otp(const KeePassEntry& entry, std::string_view prefix, std::string_view title) {
    const std::string name(prefix);
    Secret secret;
    if (const KeePassString* plain = entry.string(name + "Secret")) {
        secret = base32_of(plain->value);
    } else if (const KeePassString* base32 = entry.string(name + "Secret-Base32")) {
        for (const char c : base32->value) {
            if (c != ' ') {
                secret += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
        }
    } else if (const KeePassString* hex = entry.string(name + "Secret-Hex")) {
        Secret bytes;
        int high = -1;
        for (const char c : hex->value) {
            const int digit = hex_digit(c);
            if (digit < 0) {
                continue;
            }
            if (high < 0) {
                high = digit;
            } else {
                bytes += static_cast<char>(high << 4 | digit);
                high = -1;
            }
        }
        secret = base32_of(bytes);
    } else if (const KeePassString* base64 = entry.string(name + "Secret-Base64")) {
        secret = base32_of(bytes_of_base64(base64->value).value_or(Secret()));
    }
    if (secret.empty()) {
        return {};
    }
    const bool time = prefix == "TimeOtp-";
    Secret uri = time ? "otpauth://totp/" : "otpauth://hotp/";
    append_label(uri, title);
    uri += "?secret=" + secret;
    if (const std::string_view length = value_of(entry, name + "Length"); !length.empty()) {
        uri += "&digits=" + Secret(length);
    }
    if (time) {
        if (const std::string_view period = value_of(entry, name + "Period"); !period.empty()) {
            uri += "&period=" + Secret(period);
        }
        const std::string_view algorithm = value_of(entry, name + "Algorithm");
        if (algorithm == "HMAC-SHA-256") {
            uri += "&algorithm=SHA256";
        } else if (algorithm == "HMAC-SHA-512") {
            uri += "&algorithm=SHA512";
        }
    } else {
        const std::string_view counter = value_of(entry, name + "Counter");
        uri += "&counter=" + Secret(counter.empty() ? "0" : counter);
    }
    return uri;
}

// The URI vardeko writes for a bare secret (keepass_of_vault) gives the
// bare secret back, so that a vault written out and read in is the same.
Secret bare_secret_of(std::string_view otp, std::string_view title) {
    Secret written = "otpauth://totp/";
    append_label(written, title);
    written += "?secret=";
    if (!otp.starts_with(written)) {
        return Secret(otp);
    }
    const std::string_view secret = otp.substr(written.size());
    const bool base32 = !secret.empty() && std::all_of(secret.begin(), secret.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '2' && c <= '7') || c == '=';
    });
    return Secret(base32 ? secret : otp);
}

bool is_keepass_otp_string(std::string_view key) {
    return key.starts_with("TimeOtp-") || key.starts_with("HmacOtp-");
}

// The passwords an entry held before, each replaced when the next version
// was made.
void read_history(const KeePassEntry& entry, EntryDetails& details, bool& other_fields_lost) {
    for (std::size_t i = 0; i < entry.history.size(); ++i) {
        const KeePassEntry& version = entry.history[i];
        const KeePassEntry& next = i + 1 < entry.history.size() ? entry.history[i + 1] : entry;
        const std::string_view password = value_of(version, "Password");
        if (!password.empty() && password != value_of(next, "Password")) {
            details.history.push_back({Secret(password), next.times.modified});
        }
        for (const KeePassString& field : version.strings) {
            if (field.key != "Password" && value_of(next, field.key) != std::string_view(field.value)) {
                other_fields_lost = true;
            }
        }
    }
    details.history = joined_history(details.history, EarlierVersions(), false);
}

// What an entry holds that vardeko's entries cannot keep yet, as the
// summary names it ("its tags (mail, work), 2 attachments (a.pdf, b.png)").
std::string lost_parts(const KeePassEntry& entry, bool history_lost) {
    std::vector<std::string> parts;
    if (!entry.tags.empty()) {
        parts.push_back("its tags (" + entry.tags + ")");
    }
    if (entry.times.expires) {
        parts.push_back("its expiry date (" + iso_time(entry.times.expiry).substr(0, 10) + ")");
    }
    if (!entry.attachments.empty()) {
        std::string names;
        for (const KeePassAttachment& attachment : entry.attachments) {
            names += (names.empty() ? "" : ", ") + attachment.name;
        }
        parts.push_back(entry.attachments.size() == 1 ? "an attachment (" + names + ")"
                                                      : std::to_string(entry.attachments.size()) + " attachments (" +
                                                            names + ")");
    }
    if (history_lost) {
        parts.push_back("its earlier versions' fields but the passwords");
    }
    if (entry.custom_icon) {
        parts.push_back("its icon");
    }
    if (entry.auto_type) {
        parts.push_back("its auto-type settings");
    }
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        joined += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    }
    if (!joined.empty()) {
        joined += ", which vardeko's entries do not hold yet";
    }
    return joined;
}

struct Walk {
    const KeePassDatabase& database;
    const Database& vault;
    bool sealed;
    ImportPlan& plan;
    std::vector<Candidate> candidates;
    std::string details;
    std::vector<DetailsLeftOut> fields_of_row;
    // By candidate: what the entry loses.
    std::vector<std::string> lost;
    std::size_t counted = 0;
    // What tells entries alike in every field apart, made in one buffer.
    Secret scratch;

    Span detail(std::string_view text) {
        const std::size_t at = details.size();
        append_key(details, text);
        return Span{at, details.size() - at};
    }

    void entry(const KeePassEntry& entry, const std::string& group) {
        const std::size_t number = ++counted;
        const std::size_t key_at = plan.bytes.size();
        append_key(plan.bytes, value_of(entry, "Title"));
        const std::string host = host_of(value_of(entry, "URL"));
        if (plan.bytes.size() == key_at) {
            append_key(plan.bytes, host);
        }
        const std::size_t key_size = plan.bytes.size() - key_at;
        const std::string_view password = value_of(entry, "Password");
        std::string why;
        if (key_size == 0) {
            why = "it has neither a title nor an address to file it under";
        } else if (password.empty() && !sealed) {
            why = "it has no password";
            ++plan.passwordless_rows;
        }
        if (!why.empty()) {
            plan.skipped.push_back({number, std::string(std::string_view(plan.bytes).substr(key_at)), why});
            plan.bytes.resize(key_at);
            return;
        }
        EntryDetails row;
        row.username = value_of(entry, "UserName");
        row.url = value_of(entry, "URL");
        row.notes = value_of(entry, "Notes");
        row.group = group;
        row.otp = bare_secret_of(value_of(entry, "otp"), value_of(entry, "Title"));
        if (row.otp.empty()) {
            row.otp = uri_of_keepass_otp(entry, "TimeOtp-", value_of(entry, "Title"));
        }
        if (row.otp.empty()) {
            row.otp = uri_of_keepass_otp(entry, "HmacOtp-", value_of(entry, "Title"));
        }
        for (const KeePassString& field : entry.strings) {
            if (is_standard_string(field.key) || field.key == "otp" || is_keepass_otp_string(field.key) ||
                field.value.empty()) {
                continue;
            }
            // Names differ without case in vardeko: a later one alike is
            // kept under a name of its own.
            const std::string own = own_name_of(field.key);
            std::string name = own;
            for (int n = 2; custom_field(row, name) != nullptr; ++n) {
                name = own + " (" + std::to_string(n) + ")";
            }
            row.custom.push_back({name, field.value, field.protect});
        }
        row.created = entry.times.created;
        row.modified = entry.times.modified;
        bool history_lost = false;
        read_history(entry, row, history_lost);

        scratch.assign(std::string_view(plan.bytes).substr(key_at, key_size));
        scratch += '\0';
        scratch += password;
        scratch += '\0';
        const Secret encoded = encode_details(row);
        scratch += encoded;
        candidates.push_back({number, {key_at, key_size, key_at + key_size, password.size()},
                              detail(row.username), detail(group), detail(host), digest_of(scratch)});
        plan.bytes += password;
        if (sealed) {
            candidates.back().row.details_at = plan.bytes.size();
            candidates.back().row.details_size = encoded.size();
            plan.bytes += encoded;
        }
        fields_of_row.push_back(fields_in(row));
        lost.push_back(lost_parts(entry, history_lost));
    }

    // `path`: the group's names below the root, joined by '/'.
    void group(const KeePassGroup& group, const std::string& path, bool root) {
        if (!root && !database.recycle_bin.empty() && group.uuid == database.recycle_bin &&
            database.recycle_bin != std::string(16, '\0')) {
            recycled(group);
            return;
        }
        for (const KeePassEntry& each : group.entries) {
            entry(each, path);
        }
        for (const KeePassGroup& child : group.groups) {
            this->group(child, path.empty() ? child.name : path + "/" + child.name, false);
        }
    }

    void recycled(const KeePassGroup& group) {
        plan.recycled += group.entries.size();
        counted += group.entries.size();
        for (const KeePassGroup& child : group.groups) {
            recycled(child);
        }
    }
};

// Sixteen bytes that stay the same for one key from one export to the
// next, so that the peer's merge of two exports matches their entries.
std::string uuid_of_key(std::string_view key) {
    unsigned char hash[crypto::SHA256_SIZE];
    crypto::sha256("vardeko entry " + std::string(key), hash);
    return {reinterpret_cast<const char*>(hash), 16};
}

KeePassGroup& group_at(KeePassGroup& root, std::string_view path) {
    KeePassGroup* group = &root;
    std::string walked;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view name = path.substr(0, slash);
        walked += "/" + std::string(name);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (name.empty()) {
            continue;
        }
        auto found = std::find_if(group->groups.begin(), group->groups.end(),
                                  [name](const KeePassGroup& child) { return child.name == name; });
        if (found == group->groups.end()) {
            group->groups.push_back({uuid_of_key("group" + walked), std::string(name), "", root.times, {}, {}});
            found = group->groups.end() - 1;
        }
        group = &*found;
    }
    return *group;
}

}  // namespace

ImportPlan plan_keepass_import(const KeePassDatabase& database, const Database& vault, bool sealed,
                               std::string format) {
    ImportPlan plan;
    plan.format = std::move(format);
    plan.row_name = "entry";
    Walk walk{database, vault, sealed, plan, {}, {}, {}, {}, 0, {}};
    walk.group(database.root, "", true);
    if (walk.counted == 0) {
        plan.fault = "the database holds no entries";
        return plan;
    }
    finish_import_plan(plan, walk.candidates, walk.details, walk.fields_of_row, vault, sealed);
    // Taken after the plan is finished: telling keys apart gives some rows
    // a key of their own, at a place of its own.
    std::map<std::size_t, std::size_t> candidate_of_key_at;
    for (std::size_t i = 0; i < walk.candidates.size(); ++i) {
        candidate_of_key_at[walk.candidates[i].row.key_at] = i;
    }
    for (const ImportPlan::Row& row : plan.rows) {
        const auto found = candidate_of_key_at.find(row.key_at);
        if (found == candidate_of_key_at.end()) {
            continue;
        }
        const std::size_t index = found->second;
        if (!walk.lost[index].empty()) {
            plan.partly_kept.push_back({walk.candidates[index].line, std::string(plan.key_of(row)), walk.lost[index]});
        }
    }
    std::sort(plan.partly_kept.begin(), plan.partly_kept.end(),
              [](const SkippedRow& left, const SkippedRow& right) { return left.line < right.line; });
    return plan;
}

KeePassDatabase keepass_of_vault(const Database& vault, std::int64_t now) {
    KeePassDatabase database;
    database.generator = "vardeko";
    database.root.uuid = uuid_of_key("group");
    database.root.name = std::string(KEEPASS_ROOT);
    database.root.times = {now, now, 0, false};
    for (const Database::Entry& stored : vault) {
        const EntryDetails details = decode_details(stored.details).value_or(EntryDetails());
        KeePassEntry entry;
        entry.uuid = uuid_of_key(stored.key);
        entry.times.created = details.created != 0 ? details.created : now;
        entry.times.modified = details.modified != 0 ? details.modified : entry.times.created;
        entry.strings = {{"Title", Secret(stored.key), false},
                         {"UserName", details.username, false},
                         {"Password", Secret(stored.password), true},
                         {"URL", details.url, false},
                         {"Notes", details.notes, false}};
        if (!details.otp.empty()) {
            Secret otp = details.otp;
            if (!otp.starts_with("otpauth://")) {
                // The peers read a code from an otpauth URI alone.
                Secret secret = otp;
                secret.erase(std::remove(secret.begin(), secret.end(), ' '), secret.end());
                otp = "otpauth://totp/";
                append_label(otp, stored.key);
                otp += "?secret=" + secret;
            }
            entry.strings.push_back({"otp", otp, true});
        }
        for (const CustomField& field : details.custom) {
            entry.strings.push_back({keepass_name_of(field.name), field.value, field.secret});
        }
        // Each earlier password a version of its own, made when the one
        // before it was replaced; the reader takes a version's password as
        // replaced when the next version was made.
        std::int64_t made = entry.times.created;
        for (const EarlierVersion& earlier : details.history) {
            KeePassEntry version;
            version.uuid = entry.uuid;
            version.times = {entry.times.created, std::min(made, earlier.replaced_at), 0, false};
            version.strings = {{"Title", Secret(stored.key), false}, {"Password", earlier.password, true}};
            entry.history.push_back(std::move(version));
            made = earlier.replaced_at;
        }
        if (!details.history.empty() && made != entry.times.modified) {
            KeePassEntry version;
            version.uuid = entry.uuid;
            version.times = {entry.times.created, made, 0, false};
            version.strings = {{"Title", Secret(stored.key), false}, {"Password", Secret(stored.password), true}};
            entry.history.push_back(std::move(version));
        }
        group_at(database.root, details.group).entries.push_back(std::move(entry));
    }
    return database;
}

namespace {

void collect_recycled(const KeePassGroup& group, std::map<std::string, std::int64_t>& deleted) {
    for (const KeePassEntry& entry : group.entries) {
        deleted[entry.uuid] = std::max(entry.times.modified, entry.times.location_changed);
    }
    for (const KeePassGroup& child : group.groups) {
        collect_recycled(child, deleted);
    }
}

void find_recycle_bin(const KeePassDatabase& database, const KeePassGroup& group,
                      std::map<std::string, std::int64_t>& deleted) {
    for (const KeePassGroup& child : group.groups) {
        if (child.uuid == database.recycle_bin) {
            collect_recycled(child, deleted);
        } else {
            find_recycle_bin(database, child, deleted);
        }
    }
}

}  // namespace

Database keepass_as_copy(const KeePassDatabase& database, const Database& vault, bool sealed) {
    const ImportPlan plan = plan_keepass_import(database, Database(), sealed, "");
    Database copy;
    for (const ImportPlan::Row& row : plan.rows) {
        copy.set(plan.key_of(row), plan.password_of(row), plan.details_of(row));
    }
    std::map<std::string, std::int64_t> deleted;
    if (!database.recycle_bin.empty() && database.recycle_bin != std::string(16, '\0')) {
        find_recycle_bin(database, database.root, deleted);
    }
    for (const KeePassDeleted& object : database.deleted) {
        deleted[object.uuid] = object.when;
    }
    Deletions deletions;
    for (const Database::Entry& entry : vault) {
        if (const auto found = deleted.find(uuid_of_key(entry.key)); found != deleted.end() && !copy.contains(entry.key)) {
            deletions[std::string(entry.key)] = found->second;
        }
    }
    copy.set_deletions(std::move(deletions));
    return copy;
}

}  // namespace vardeko
