#include "console/commands/entry_json.h"

#include "console/json.h"

namespace vardeko {

namespace {

void append_name(Secret& out, std::string_view name) {
    out += ',';
    append_json_string(out, name);
    out += ':';
}

}  // namespace

Secret entry_json(std::string_view key, const EntryDetails& details, const std::string_view* password) {
    Secret out;
    out.reserve(SECRET_RESERVE);
    out += "{\"key\":";
    append_json_string(out, key);
    if (password != nullptr) {
        append_name(out, "password");
        append_json_string(out, *password);
    }
    // Every standard field is there, empty or not, so that a script reads
    // one shape; a secret one says only whether it holds a value.
    for (const FieldRow& row : STANDARD_FIELDS) {
        const Secret& value = details.*row.value;
        append_name(out, row.name);
        if (row.secret) {
            out += value.empty() ? "false" : "true";
        } else {
            append_json_string(out, value);
        }
    }
    out += ",\"fields\":[";
    for (std::size_t i = 0; i < details.custom.size(); ++i) {
        const CustomField& field = details.custom[i];
        out += i == 0 ? "{\"name\":" : ",{\"name\":";
        append_json_string(out, field.name);
        out += field.secret ? ",\"secret\":true" : ",\"secret\":false,\"value\":";
        if (!field.secret) {
            append_json_string(out, field.value);
        }
        out += '}';
    }
    out += ']';
    append_name(out, "created");
    append_json_time(out, details.created);
    append_name(out, "modified");
    append_json_time(out, details.modified);
    append_name(out, "history");
    out += std::to_string(details.history.size());
    out += '}';
    return out;
}

}  // namespace vardeko
