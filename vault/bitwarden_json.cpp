#include "vault/bitwarden_json.h"

#include <algorithm>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vault/csv_columns.h"
#include "vault/digest.h"
#include "vault/entry_details.h"
#include "vault/import_keys.h"
#include "vault/json_reader.h"

namespace vardeko {

namespace {

using Index = JsonDocument::Index;

// A member of an item's card, identity or SSH key, and the field it
// becomes: Bitwarden's label of it as one word, as commands take a field's
// name.
struct ItemPart {
    std::string_view member;
    std::string_view field;
    bool secret = false;
};

constexpr ItemPart CARD_PARTS[] = {
    {"cardholderName", "Cardholder_name"}, {"brand", "Brand"},
    {"number", "Number", true},            {"expMonth", "Expiration_month"},
    {"expYear", "Expiration_year"},        {"code", "Security_code", true},
};

// The identity's user name is the entry's.
constexpr std::string_view IDENTITY_MEMBERS[] = {"username"};
constexpr ItemPart IDENTITY_PARTS[] = {
    {"title", "Title"},
    {"firstName", "First_name"},
    {"middleName", "Middle_name"},
    {"lastName", "Last_name"},
    {"address1", "Address_1"},
    {"address2", "Address_2"},
    {"address3", "Address_3"},
    {"city", "City"},
    {"state", "State"},
    {"postalCode", "Postal_code"},
    {"country", "Country"},
    {"company", "Company"},
    {"email", "Email"},
    {"phone", "Phone"},
    {"ssn", "SSN", true},
    {"passportNumber", "Passport_number", true},
    {"licenseNumber", "License_number", true},
};

// A login's members that the entry takes as its standard fields or
// otherwise, and those that are settings of Bitwarden's filling in pages
// or a date it keeps for itself.
constexpr std::string_view LOGIN_MEMBERS[] = {"uris",     "username",           "password",           "totp",
                                              "fido2Credentials", "passwordRevisionDate", "autofillOnPageLoad"};

// The private key is an attachment, as ssh-add takes it from one; these
// are the key's other parts.
constexpr std::string_view SSH_KEY_MEMBERS[] = {"privateKey"};
constexpr ItemPart SSH_KEY_PARTS[] = {
    {"publicKey", "Public_key"},
    {"keyFingerprint", "Fingerprint"},
};

// Bitwarden's item types.
enum ItemType { LOGIN = 1, SECURE_NOTE = 2, CARD = 3, IDENTITY = 4, SSH_KEY = 5 };

// Bitwarden's custom field types.
enum FieldType { TEXT = 0, HIDDEN = 1, BOOLEAN = 2, LINKED = 3 };

// What a linked field fills a form's field with: another field of its
// item, by Bitwarden's number of it, named as the entry names it.
std::string_view linked_to(long id) {
    static const std::map<long, std::string_view> NAMES = {
        {100, "username"},
        {101, "password"},
        {300, "Cardholder_name"},
        {301, "Expiration_month"},
        {302, "Expiration_year"},
        {303, "Security_code"},
        {304, "Brand"},
        {305, "Number"},
        {400, "Title"},
        {401, "Middle_name"},
        {402, "Address_1"},
        {403, "Address_2"},
        {404, "Address_3"},
        {405, "City"},
        {406, "State"},
        {407, "Postal_code"},
        {408, "Country"},
        {409, "Company"},
        {410, "Email"},
        {411, "Phone"},
        {412, "SSN"},
        {413, "username"},
        {414, "Passport_number"},
        {415, "License_number"},
        {416, "First_name"},
        {417, "Last_name"},
        {418, "the full name"},
    };
    const auto found = NAMES.find(id);
    return found == NAMES.end() ? std::string_view() : found->second;
}

// The name ssh-keygen gives a private key of the type its public key
// names ("ssh-ed25519 AAAA..." gives "id_ed25519").
std::string key_file_name(std::string_view public_key) {
    static constexpr std::pair<std::string_view, std::string_view> NAMES[] = {
        {"ssh-ed25519", "id_ed25519"}, {"ssh-rsa", "id_rsa"}, {"ecdsa-sha2-", "id_ecdsa"}, {"ssh-dss", "id_dsa"}};
    for (const auto& [type, name] : NAMES) {
        if (public_key.starts_with(type)) {
            return std::string(name);
        }
    }
    return "private_key";
}

// How a login's address is matched to a page, by Bitwarden's number.
std::string_view match_name(long match) {
    static constexpr std::string_view NAMES[] = {"base domain", "host", "starts with", "exact", "regular expression",
                                                 "never"};
    return match >= 0 && match < static_cast<long>(std::size(NAMES)) ? NAMES[match] : "unknown";
}

// "a, b and c".
std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        out += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    }
    return out;
}

// Parts that say why each is lost, apart.
std::string joined_by(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const std::string& part : parts) {
        out += (out.empty() ? "" : std::string(separator)) + part;
    }
    return out;
}

std::string plural(std::size_t count, const std::string& one, const std::string& many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

struct Walk {
    const JsonDocument& json;
    bool sealed;
    ImportPlan& plan;
    // Folders and collections by id.
    std::map<std::string, std::string, std::less<>> folders;
    std::map<std::string, std::string, std::less<>> collections;
    CandidateRows rows;
    std::size_t reprompted = 0;
    std::size_t linked = 0;

    // A member's value as text: a string as it is, a number as written,
    // true and false as words; empty for null, a missing member and a
    // container.
    std::string_view text(Index object, std::string_view name) const {
        const Index value = json.member(object, name);
        if (value == JsonDocument::NONE) {
            return {};
        }
        switch (json.kind(value)) {
        case JsonKind::String:
        case JsonKind::Number: return json.text(value);
        case JsonKind::True: return "true";
        case JsonKind::False: return "false";
        case JsonKind::Null:
        case JsonKind::Array:
        case JsonKind::Object: break;
        }
        return {};
    }

    // A whole number member; `otherwise` when it is none.
    long number(Index object, std::string_view name, long otherwise) const {
        const std::string_view written = text(object, name);
        if (written.empty() || written.size() > 9 ||
            written.find_first_not_of("0123456789") != std::string_view::npos) {
            return otherwise;
        }
        return std::stol(std::string(written));
    }

    // The elements of an array member; none when it is missing or no array.
    std::vector<Index> elements(Index object, std::string_view name) const {
        std::vector<Index> out;
        const Index array = json.member(object, name);
        if (array != JsonDocument::NONE && json.kind(array) == JsonKind::Array) {
            for (Index each = json.first(array); each != JsonDocument::NONE; each = json.next(each)) {
                out.push_back(each);
            }
        }
        return out;
    }

    void read_names(Index root, std::string_view list, std::map<std::string, std::string, std::less<>>& names) {
        for (const Index each : elements(root, list)) {
            names.emplace(std::string(text(each, "id")), std::string(text(each, "name")));
        }
    }

    // The group of an item: its folder, else (in an organization's export)
    // its first collection; the other collections go to `parts`.
    std::string group_of(Index item, std::vector<std::string>& parts) const {
        if (const auto folder = folders.find(text(item, "folderId")); folder != folders.end()) {
            return folder->second;
        }
        std::vector<std::string> names;
        for (const Index id : elements(item, "collectionIds")) {
            if (const auto collection = collections.find(json.text(id)); collection != collections.end()) {
                names.push_back(collection->second);
            }
        }
        if (names.size() > 1) {
            parts.push_back("its other collections (" +
                            joined(std::vector<std::string>(names.begin() + 1, names.end())) +
                            "), as an entry is in one group");
        }
        return names.empty() ? std::string() : names.front();
    }

    // The parts of a card, an identity or an SSH key, then any member of
    // it that a later Bitwarden may add (or a login's, beside those
    // `known`), as a field named as the member: text kept, never dropped.
    void add_parts(OwnFields& own, Index object, std::span<const ItemPart> parts,
                   std::span<const std::string_view> known = {}) const {
        for (const ItemPart& part : parts) {
            own.add(part.field, text(object, part.member), part.secret);
        }
        if (object == JsonDocument::NONE || json.kind(object) != JsonKind::Object) {
            return;
        }
        for (Index member = json.first(object); member != JsonDocument::NONE; member = json.next(member)) {
            const std::string_view name = json.name(member);
            const bool listed = std::any_of(parts.begin(), parts.end(), [name](const ItemPart& part) {
                return part.member == name;
            }) || std::find(known.begin(), known.end(), name) != known.end();
            if (!listed && !name.empty() && name.size() <= MAX_FIELD_NAME) {
                own.add(name, text(object, name), false);
            }
        }
    }

    // The item's custom fields; `parts` gets what cannot be kept.
    void add_custom_fields(OwnFields& own, Index item, std::vector<std::string>& parts) {
        std::vector<std::string> empty;
        for (const Index field : elements(item, "fields")) {
            std::string name(text(field, "name"));
            if (name.empty()) {
                name = "Field";
            }
            name = std::string(utf8_prefix(name, MAX_FIELD_NAME));
            const long type = number(field, "type", TEXT);
            Secret value(text(field, "value"));
            if (type == LINKED) {
                const std::string_view target = linked_to(number(field, "linkedId", -1));
                value = target.empty() ? "linked to a field vardeko does not know" : "linked to " + std::string(target);
                ++linked;
            }
            if (value.empty()) {
                empty.push_back(name);
                continue;
            }
            own.add(name, value, type == HIDDEN);
        }
        if (!empty.empty()) {
            parts.push_back((empty.size() == 1 ? "its field without a value (" : "its fields without a value (") +
                            joined(empty) + ")");
        }
    }

    // A login's addresses: the first is the entry's URL, the others
    // fields "URL_2", "URL_3"; how each is matched to a page goes to
    // `parts`, as vardeko fills in no pages.
    void add_uris(EntryDetails& row, OwnFields& own, Index login, std::vector<std::string>& parts) const {
        std::size_t count = 0;
        std::vector<std::string> matches;
        for (const Index each : elements(login, "uris")) {
            const std::string_view uri = text(each, "uri");
            if (uri.empty()) {
                continue;
            }
            ++count;
            const std::string name = count == 1 ? "url" : extra_address_field(count);
            if (count == 1) {
                row.url = uri;
            } else {
                own.add(name, uri, false);
            }
            const long match = number(each, "match", -1);
            if (match >= 0) {
                matches.push_back(std::string(match_name(match)) + " for " + name);
            }
        }
        if (!matches.empty()) {
            parts.push_back((matches.size() == 1 ? "the setting of how its address matches a page ("
                                                 : "the settings of how its addresses match a page (") +
                            joined(matches) + "), as vardeko fills in no pages");
        }
    }

    void item(Index item, std::size_t number_in_file) {
        if (json.kind(item) != JsonKind::Object) {
            plan.skipped.push_back({number_in_file, "", "it is no item but a JSON value of another kind"});
            return;
        }
        if (!text(item, "deletedDate").empty()) {
            ++plan.recycled;
            return;
        }
        const long type = number(item, "type", 0);
        const Index login = json.member(item, "login");
        std::string first_uri;
        for (const Index each : elements(login, "uris")) {
            if (first_uri.empty()) {
                first_uri = text(each, "uri");
            }
        }
        if (type < LOGIN || type > SSH_KEY) {
            const std::string written(text(item, "type"));
            plan.skipped.push_back({number_in_file, std::string(utf8_prefix(text(item, "name"), MAX_FIELD_NAME)),
                                    "it is an item of a type vardeko does not know (" +
                                        (written.empty() ? std::string("none") : written.substr(0, 20)) + ")"});
            return;
        }
        const std::string_view password = type == LOGIN ? text(login, "password") : std::string_view();
        std::size_t key_at = 0;
        if (!rows.begin(plan, number_in_file, text(item, "name"), first_uri, password, sealed, "name", key_at)) {
            return;
        }

        std::vector<std::string> parts;
        EntryDetails row;
        std::vector<std::string> renamed;
        OwnFields own{row, {}, {}, &renamed};
        row.notes = text(item, "notes");
        row.group = group_of(item, parts);
        switch (type) {
        case LOGIN:
            row.username = text(login, "username");
            row.otp = text(login, "totp");
            add_uris(row, own, login, parts);
            add_parts(own, login, {}, LOGIN_MEMBERS);
            if (const std::vector<Index> passkeys = elements(login, "fido2Credentials"); !passkeys.empty()) {
                std::vector<std::string> sites;
                for (const Index passkey : passkeys) {
                    sites.emplace_back(text(passkey, "rpId"));
                }
                parts.push_back((passkeys.size() == 1 ? "its passkey (" : "its passkeys (") + joined(sites) +
                                "), which vardeko cannot sign in with");
            }
            break;
        case CARD: add_parts(own, json.member(item, "card"), CARD_PARTS); break;
        case IDENTITY:
            row.username = text(json.member(item, "identity"), "username");
            add_parts(own, json.member(item, "identity"), IDENTITY_PARTS, IDENTITY_MEMBERS);
            break;
        case SSH_KEY: {
            const Index key = json.member(item, "sshKey");
            if (const std::string_view private_key = text(key, "privateKey"); !private_key.empty()) {
                row.attachments.push_back({key_file_name(text(key, "publicKey")), Secret(private_key)});
            }
            add_parts(own, key, SSH_KEY_PARTS, SSH_KEY_MEMBERS);
            break;
        }
        default: break;
        }
        add_custom_fields(own, item, parts);
        // Bitwarden's export names an item's files at most, without their
        // bytes.
        if (const std::vector<Index> files = elements(item, "attachments"); !files.empty()) {
            std::vector<std::string> names;
            for (const Index file : files) {
                names.emplace_back(text(file, "fileName"));
            }
            parts.push_back((files.size() == 1 ? "its attachment (" : "its attachments (") + joined(names) +
                            "), whose bytes the export does not hold: save them from Bitwarden");
        }
        for (const Index earlier : elements(item, "passwordHistory")) {
            const std::string_view old = text(earlier, "password");
            if (!old.empty()) {
                // Bitwarden keeps an earlier password alone, not the
                // fields as they stood with it.
                row.history.push_back({Secret(old), parse_iso_time(text(earlier, "lastUsedDate")).value_or(0), {}});
            }
        }
        std::stable_sort(row.history.begin(), row.history.end(),
                         [](const EarlierVersion& left, const EarlierVersion& right) {
                             return left.replaced_at < right.replaced_at;
                         });
        row.history = joined_history(row.history, EarlierVersions(), false);
        for (const auto& [member, time] : {std::pair{"creationDate", &row.created}, std::pair{"revisionDate", &row.modified}}) {
            const std::string_view written = text(item, member);
            if (const std::optional<std::int64_t> when = parse_iso_time(written)) {
                *time = *when;
            } else {
                own.add(member, written, false);
            }
        }
        if (text(item, "favorite") == "true") {
            row.tags.push_back(Secret(FAVORITE_TAG));
        }
        if (number(item, "reprompt", 0) != 0) {
            ++reprompted;
        }
        for (const std::string& change : renamed) {
            ++plan.renamed_fields[change];
        }

        rows.add(plan, number_in_file, key_at, password, row, sealed, joined_by(parts, "; "));
    }
};

}  // namespace

bool begins_as_json_object(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && text[first] == '{';
}

ImportPlan plan_bitwarden_import(std::string_view json, const Database& vault, bool sealed) {
    ImportPlan plan;
    plan.format = "Bitwarden's JSON export";
    plan.row_name = "item";
    JsonDocument document;
    if (const std::string fault = read_json(json, document); !fault.empty()) {
        plan.fault = "it is no JSON document as Bitwarden's export is: " + fault;
        return plan;
    }
    const Index root = document.root();
    const Index encrypted = document.member(root, "encrypted");
    if (encrypted != JsonDocument::NONE && document.kind(encrypted) == JsonKind::True) {
        plan.fault = "it is an encrypted Bitwarden export, which only Bitwarden opens; export the vault from "
                     "Bitwarden again as .json (not encrypted), import that file, and delete it afterwards";
        return plan;
    }
    const Index items = document.member(root, "items");
    if (items == JsonDocument::NONE || document.kind(items) != JsonKind::Array) {
        plan.fault = "it is a JSON file, but no Bitwarden export (it has no list of \"items\"); vardeko reads "
                     "Bitwarden's JSON export, KeePass databases and the CSV exports of several keepers";
        return plan;
    }
    Walk walk{document, sealed, plan, {}, {}, {}, 0, 0};
    walk.read_names(root, "folders", walk.folders);
    walk.read_names(root, "collections", walk.collections);
    std::size_t count = 0;
    for (Index item = document.first(items); item != JsonDocument::NONE; item = document.next(item)) {
        walk.item(item, ++count);
    }
    if (count == 0) {
        plan.fault = "the export holds no items";
        return plan;
    }
    finish_import_plan(plan, walk.rows.candidates, walk.rows.details, walk.rows.fields_of_row, vault, sealed);
    name_partly_kept(plan, walk.rows.candidates, walk.rows.lost);
    if (walk.reprompted > 0) {
        plan.remarks.push_back(reprompt_remark(walk.reprompted));
    }
    if (walk.linked > 0) {
        plan.remarks.push_back(plural(walk.linked, "linked field", "linked fields") +
                               " (Bitwarden fills a page's field with another field of the item) " +
                               (walk.linked == 1 ? "is" : "are") +
                               " kept as text that names that field (\"linked to username\"), as vardeko fills in "
                               "no pages");
    }
    return plan;
}

}  // namespace vardeko
