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

// KeePass's programs part tags by ';' (which they write) or ','.
Tags tags_of(std::string_view text) {
    Tags tags;
    while (!text.empty()) {
        const std::size_t end = text.find_first_of(";,");
        const std::string_view word = trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!word.empty() && std::find(tags.begin(), tags.end(), word) == tags.end()) {
            tags.emplace_back(word);
        }
    }
    return tags;
}

std::string keepass_tags_of(const Tags& tags) {
    std::string joined;
    for (const Secret& tag : tags) {
        joined += (joined.empty() ? "" : ";") + std::string(tag);
    }
    return joined;
}

// What one entry (or one of its earlier versions) reads as, apart from
// its password and history. Attachments whose contents the file does not
// hold (a KeePass XML export keeps their names alone) go to `missing`.
EntryFields fields_of(const KeePassEntry& entry, const std::string& group, const KeePassDatabase& database,
                      std::vector<std::string>& missing) {
    EntryFields fields;
    fields.username = value_of(entry, "UserName");
    fields.url = value_of(entry, "URL");
    fields.notes = value_of(entry, "Notes");
    fields.group = group;
    const std::string_view title = value_of(entry, "Title");
    fields.otp = bare_secret_of(value_of(entry, "otp"), title);
    if (fields.otp.empty()) {
        fields.otp = uri_of_keepass_otp(entry, "TimeOtp-", title);
    }
    if (fields.otp.empty()) {
        fields.otp = uri_of_keepass_otp(entry, "HmacOtp-", title);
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
        for (int n = 2; custom_field(fields, name) != nullptr; ++n) {
            name = own + " (" + std::to_string(n) + ")";
        }
        fields.custom.push_back({name, field.value, field.protect});
    }
    fields.tags = tags_of(entry.tags);
    if (entry.times.expires) {
        // 0 is "never" in vardeko: an expiry at the epoch is long past anyway.
        fields.expires = entry.times.expiry != 0 ? entry.times.expiry : 1;
    }
    for (const KeePassAttachment& attachment : entry.attachments) {
        if (attachment.binary >= database.binaries.size()) {
            missing.push_back(attachment.name);
            continue;
        }
        // Names are not empty and differ in vardeko, as KeePass means them to.
        const std::string own = attachment.name.empty() ? "attachment" : attachment.name;
        std::string name = own;
        for (int n = 2; std::any_of(fields.attachments.begin(), fields.attachments.end(),
                                    [&name](const Attachment& held) { return held.name == name; });
             ++n) {
            name = own + " (" + std::to_string(n) + ")";
        }
        fields.attachments.push_back({name, database.binaries[attachment.binary].data});
    }
    fields.created = entry.times.created;
    fields.modified = entry.times.modified;
    return fields;
}

// A version the writer gives nothing but its title and password holds the
// password alone, as vaults kept them before whole versions.
bool knows_password_alone(const KeePassEntry& version) {
    return version.tags.empty() && version.attachments.empty() && !version.times.expires &&
           std::all_of(version.strings.begin(), version.strings.end(), [](const KeePassString& field) {
               return field.key == "Title" || field.key == "Password" || field.value.empty();
           });
}

// What a version holds but its times: the fields compared to tell
// versions apart.
EntryFields untimed_fields_of(const KeePassEntry& version, const std::string& group, const KeePassDatabase& database) {
    if (knows_password_alone(version)) {
        return {};
    }
    std::vector<std::string> missing;
    EntryFields fields = fields_of(version, group, database, missing);
    fields.created = fields.modified = 0;
    return fields;
}

// The entry's earlier versions, whole, each replaced when the next one was
// made. One that holds what the next holds (its times aside) adds nothing:
// the writer puts such a one after a version to carry when it was
// replaced. What cannot be kept goes to `lost`.
void read_history(const KeePassEntry& entry, const std::string& group, const KeePassDatabase& database,
                  EntryDetails& details, std::vector<std::string>& missing, std::vector<std::string>& lost) {
    bool titles = false;
    for (std::size_t i = 0; i < entry.history.size(); ++i) {
        const KeePassEntry& version = entry.history[i];
        const KeePassEntry& next = i + 1 < entry.history.size() ? entry.history[i + 1] : entry;
        if (value_of(version, "Password") == value_of(next, "Password") &&
            untimed_fields_of(version, group, database) == untimed_fields_of(next, group, database)) {
            continue;
        }
        EarlierVersion earlier;
        earlier.password = value_of(version, "Password");
        earlier.replaced_at = next.times.modified;
        if (!knows_password_alone(version)) {
            earlier.fields = fields_of(version, group, database, missing);
        }
        titles = titles || value_of(version, "Title") != value_of(entry, "Title");
        details.history.push_back(std::move(earlier));
    }
    const std::size_t versions = details.history.size();
    details.history = joined_history(details.history, EarlierVersions(), false);
    if (versions > HISTORY_KEPT) {
        lost.push_back("its " + std::to_string(versions - HISTORY_KEPT) + " oldest versions (vardeko keeps " +
                       std::to_string(HISTORY_KEPT) + ")");
    }
    if (titles) {
        lost.push_back("the titles its earlier versions had");
    }
}

// What an entry holds that vardeko cannot keep, each part with its reason,
// as the summary names it ("its icon and its auto-type settings, which
// vardeko does not keep").
std::string lost_parts(const KeePassEntry& entry, const std::vector<std::string>& missing,
                       std::vector<std::string> parts) {
    if (!missing.empty()) {
        std::vector<std::string> names;
        for (const std::string& name : missing) {
            if (std::find(names.begin(), names.end(), name) == names.end()) {
                names.push_back(name);
            }
        }
        std::string listed;
        for (const std::string& name : names) {
            listed += (listed.empty() ? "" : ", ") + name;
        }
        parts.insert(parts.begin(), std::string(names.size() == 1 ? "the contents of its attachment ("
                                                                  : "the contents of its attachments (") +
                                        listed + "), which the file does not hold");
    }
    std::string unkept;
    if (entry.custom_icon) {
        unkept = "its icon";
    }
    if (entry.auto_type) {
        unkept += (unkept.empty() ? "" : " and ") + std::string("its auto-type settings");
    }
    if (!unkept.empty()) {
        parts.push_back(unkept + ", which vardeko does not keep");
    }
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        joined += (i == 0 ? "" : i + 1 == parts.size() ? "; and " : "; ") + parts[i];
    }
    return joined;
}

struct Walk {
    const KeePassDatabase& database;
    const Database& vault;
    bool sealed;
    ImportPlan& plan;
    CandidateRows rows;
    std::size_t counted = 0;

    void entry(const KeePassEntry& entry, const std::string& group) {
        const std::size_t number = ++counted;
        const std::string_view password = value_of(entry, "Password");
        std::size_t key_at = 0;
        if (!rows.begin(plan, number, value_of(entry, "Title"), value_of(entry, "URL"), password, sealed, "title",
                        key_at)) {
            return;
        }
        EntryDetails row;
        std::vector<std::string> missing;
        static_cast<EntryFields&>(row) = fields_of(entry, group, database, missing);
        std::vector<std::string> lost_here;
        read_history(entry, group, database, row, missing, lost_here);

        rows.add(plan, number, key_at, password, row, sealed, lost_parts(entry, missing, std::move(lost_here)));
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
    Walk walk{database, vault, sealed, plan, {}, 0};
    walk.group(database.root, "", true);
    if (walk.counted == 0) {
        plan.fault = "the database holds no entries";
        return plan;
    }
    finish_import_plan(plan, walk.rows.candidates, walk.rows.details, walk.rows.fields_of_row, vault, sealed);
    name_partly_kept(plan, walk.rows.candidates, walk.rows.lost);
    return plan;
}

namespace {

// The database's binaries, each of the same bytes once, as KeePass keeps
// them: an attachment kept through ten versions is written once.
class BinaryPool {
public:
    explicit BinaryPool(std::vector<KeePassBinary>& binaries) : binaries_(binaries) {}

    std::size_t index_of(const Secret& data) {
        const auto digest = digest_of(data);
        const auto [first, last] = index_.equal_range(digest);
        for (auto found = first; found != last; ++found) {
            if (binaries_[found->second].data == data) {
                return found->second;
            }
        }
        binaries_.push_back({data, false});
        index_.emplace(digest, binaries_.size() - 1);
        return binaries_.size() - 1;
    }

private:
    std::vector<KeePassBinary>& binaries_;
    // By a digest of the bytes, never the bytes themselves.
    std::multimap<decltype(digest_of(std::string_view())), std::size_t> index_;
};

// An entry or a version of it, as the reader takes it back (fields_of).
KeePassEntry keepass_entry_of(const std::string& uuid, std::string_view key, std::string_view password,
                              const EntryFields& fields, BinaryPool& pool) {
    KeePassEntry entry;
    entry.uuid = uuid;
    entry.strings = {{"Title", Secret(key), false},
                     {"UserName", fields.username, false},
                     {"Password", Secret(password), true},
                     {"URL", fields.url, false},
                     {"Notes", fields.notes, false}};
    if (!fields.otp.empty()) {
        Secret otp = fields.otp;
        if (!otp.starts_with("otpauth://")) {
            // The peers read a code from an otpauth URI alone.
            Secret secret = otp;
            secret.erase(std::remove(secret.begin(), secret.end(), ' '), secret.end());
            otp = "otpauth://totp/";
            append_label(otp, key);
            otp += "?secret=" + secret;
        }
        entry.strings.push_back({"otp", otp, true});
    }
    for (const CustomField& field : fields.custom) {
        entry.strings.push_back({keepass_name_of(field.name), field.value, field.secret});
    }
    entry.tags = keepass_tags_of(fields.tags);
    entry.times.expires = fields.expires != 0;
    entry.times.expiry = fields.expires;
    for (const Attachment& attachment : fields.attachments) {
        entry.attachments.push_back({attachment.name, pool.index_of(attachment.bytes)});
    }
    entry.times.created = fields.created;
    entry.times.modified = fields.modified;
    return entry;
}

}  // namespace

KeePassDatabase keepass_of_vault(const Database& vault, std::int64_t now) {
    KeePassDatabase database;
    database.generator = "vardeko";
    database.root.uuid = uuid_of_key("group");
    database.root.name = std::string(KEEPASS_ROOT);
    database.root.times = {now, now, 0, false};
    BinaryPool pool(database.binaries);
    for (const Database::Entry& stored : vault) {
        const EntryDetails details = decode_details(stored.details).value_or(EntryDetails());
        const std::string uuid = uuid_of_key(stored.key);
        KeePassEntry entry = keepass_entry_of(uuid, stored.key, stored.password, details, pool);
        entry.times.created = details.created != 0 ? details.created : now;
        entry.times.modified = details.modified != 0 ? details.modified : entry.times.created;
        // The reader takes a version as replaced when the next one was
        // made. Where that is not so, a copy of the next one made then
        // follows it: the reader drops such a copy, as it adds nothing.
        std::vector<KeePassEntry> versions;
        std::int64_t made = entry.times.created;
        for (const EarlierVersion& earlier : details.history) {
            KeePassEntry version;
            if (earlier.fields == EntryFields()) {
                // A password alone has no times of its own: made when the
                // one before it was replaced.
                version.uuid = uuid;
                version.strings = {{"Title", Secret(stored.key), false}, {"Password", earlier.password, true}};
                version.times.created = entry.times.created;
                version.times.modified = made;
            } else {
                version = keepass_entry_of(uuid, stored.key, earlier.password, earlier.fields, pool);
            }
            made = earlier.replaced_at;
            versions.push_back(std::move(version));
        }
        for (std::size_t i = 0; i < versions.size(); ++i) {
            const KeePassEntry& next = i + 1 < versions.size() ? versions[i + 1] : entry;
            entry.history.push_back(versions[i]);
            if (next.times.modified != details.history[i].replaced_at) {
                KeePassEntry copy = next;
                copy.history.clear();
                copy.times.modified = details.history[i].replaced_at;
                entry.history.push_back(std::move(copy));
            }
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
