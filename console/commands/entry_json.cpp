/*
 * Builds the JSON by hand, appending to one Secret. Both public functions start from object_of,
 * which leaves the object open after its key; each later member then writes its own comma first,
 * so members can follow in turn without a stray comma, and the public function closes the brace at
 * the end. An entry and an earlier version share append_fields, which gives both the same member
 * names in the same order.
 */
#include "console/commands/entry_json.h"

#include <string>

#include "console/json.h"

namespace vardeko {

namespace {

void append_name(Secret& out, std::string_view name) {
    out += ',';
    append_json_string(out, name);
    out += ':';
}

void append_password(Secret& out, std::string_view password) {
    append_name(out, "password");
    append_json_string(out, password);
}

// The members every entry and version has, after the ones before them.
void append_fields(Secret& out, const EntryFields& fields) {
    // Every standard field is there, empty or not, so that a script reads
    // one shape; a secret one says only whether it holds a value.
    for (const FieldRow& row : STANDARD_FIELDS) {
        // row.value is a pointer to a member of EntryFields, so one loop reaches each standard
        // field by its row in the table.
        const Secret& value = fields.*row.value;
        append_name(out, row.name);
        if (row.secret) {
            out += value.empty() ? "false" : "true";
        } else {
            append_json_string(out, value);
        }
    }
    out += ",\"fields\":[";
    for (std::size_t i = 0; i < fields.custom.size(); ++i) {
        const CustomField& field = fields.custom[i];
        out += i == 0 ? "{\"name\":" : ",{\"name\":";
        append_json_string(out, field.name);
        // The second text stops after "value": and needs the append below to complete it; a secret
        // field has no value member at all, as in {"name":"pin","secret":true}.
        out += field.secret ? ",\"secret\":true" : ",\"secret\":false,\"value\":";
        if (!field.secret) {
            append_json_string(out, field.value);
        }
        out += '}';
    }
    out += "],\"tags\":[";
    for (std::size_t i = 0; i < fields.tags.size(); ++i) {
        out += i == 0 ? "" : ",";
        append_json_string(out, fields.tags[i]);
    }
    out += ']';
    append_name(out, "expires");
    append_json_time(out, fields.expires);
    out += ",\"attachments\":[";
    for (std::size_t i = 0; i < fields.attachments.size(); ++i) {
        const Attachment& attachment = fields.attachments[i];
        out += i == 0 ? "{\"name\":" : ",{\"name\":";
        append_json_string(out, attachment.name);
        out += ",\"size\":";
        out += std::to_string(attachment.bytes.size());
        out += '}';
    }
    out += ']';
    append_name(out, "created");
    append_json_time(out, fields.created);
    append_name(out, "modified");
    append_json_time(out, fields.modified);
}

Secret object_of(std::string_view key) {
    Secret out;
    // Text of up to SECRET_RESERVE bytes then grows in place instead of being copied to larger
    // buffers on the way.
    out.reserve(SECRET_RESERVE);
    out += "{\"key\":";
    append_json_string(out, key);
    return out;
}

}  // namespace

Secret entry_json(std::string_view key, const EntryDetails& details, const std::string_view* password) {
    Secret out = object_of(key);
    // Null leaves the member out, while a pointer to an empty password still writes it.
    if (password != nullptr) {
        append_password(out, *password);
    }
    append_fields(out, details);
    append_name(out, "history");
    // Only the count goes in here; each version is an object of its own from version_json.
    out += std::to_string(details.history.size());
    out += '}';
    return out;
}

Secret version_json(std::string_view key, std::size_t number, const EarlierVersion& version, bool with_password) {
    Secret out = object_of(key);
    append_name(out, "number");
    out += std::to_string(number);
    append_name(out, "replaced");
    append_json_time(out, version.replaced_at);
    if (with_password) {
        append_password(out, version.password);
    }
    append_fields(out, version.fields);
    out += '}';
    return out;
}

}  // namespace vardeko
