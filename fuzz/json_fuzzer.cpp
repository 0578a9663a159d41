// Feeds the JSON reader and Bitwarden's import any bytes. Neither may
// crash or read out of bounds; a document the reader takes, written back,
// reads as the same document; and whatever the import plans to file is
// an entry whose details decode.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/json.h"
#include "vault/bitwarden_json.h"
#include "vault/json_reader.h"

using namespace vardeko;

namespace {

void write_back(const JsonDocument& json, JsonDocument::Index value, std::string& out) {
    switch (json.kind(value)) {
    case JsonKind::Null: out += "null"; return;
    case JsonKind::True: out += "true"; return;
    case JsonKind::False: out += "false"; return;
    case JsonKind::Number: out += json.text(value); return;
    case JsonKind::String: append_json_string(out, json.text(value)); return;
    case JsonKind::Array:
    case JsonKind::Object: break;
    }
    const bool object = json.kind(value) == JsonKind::Object;
    out += object ? '{' : '[';
    for (JsonDocument::Index each = json.first(value); each != JsonDocument::NONE; each = json.next(each)) {
        if (each != json.first(value)) {
            out += ',';
        }
        if (object) {
            append_json_string(out, json.name(each));
            out += ':';
        }
        write_back(json, each, out);
    }
    out += object ? '}' : ']';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    JsonDocument json;
    if (read_json(bytes, json).empty()) {
        std::string once;
        write_back(json, json.root(), once);
        JsonDocument again;
        std::string twice;
        if (!read_json(once, again).empty() || (write_back(again, again.root(), twice), twice != once)) {
            __builtin_trap();
        }
    }
    for (const bool sealed : {false, true}) {
        const ImportPlan plan = plan_bitwarden_import(bytes, Database{}, sealed);
        for (const ImportPlan::Row& row : plan.rows) {
            if (sealed && !decode_details(plan.details_of(row))) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
