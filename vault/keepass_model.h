#pragma once

// A KeePass database as its XML holds it, apart from vardeko's entries: the
// KDBX and XML readers fill it, the writer writes it, and keepass_entries.h
// maps it to and from the vault's table.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/secret.h"

namespace vardeko {

struct KeePassString {
    std::string key;
    Secret value;
    // Masked by the inner stream in the file: a password or a field the
    // user marked secret.
    bool protect = false;
};

struct KeePassTimes {
    // Seconds since the Unix epoch; 0 when the file gives none.
    std::int64_t created = 0;
    std::int64_t modified = 0;
    std::int64_t expiry = 0;
    bool expires = false;
    // When it last moved to another group: for an entry in the recycle
    // bin, when it was deleted.
    std::int64_t location_changed = 0;
};

// An attachment: its name in the entry and its index among the database's
// binaries.
struct KeePassAttachment {
    std::string name;
    std::size_t binary = 0;
};

struct KeePassEntry {
    // 16 bytes.
    std::string uuid;
    std::vector<KeePassString> strings;
    std::string tags;
    KeePassTimes times;
    std::vector<KeePassAttachment> attachments;
    // Earlier versions of the entry, oldest first.
    std::vector<KeePassEntry> history;
    // What vardeko keeps nowhere, for the import's summary.
    bool custom_icon = false;
    bool auto_type = false;

    const KeePassString* string(std::string_view name) const {
        for (const KeePassString& field : strings) {
            if (field.key == name) {
                return &field;
            }
        }
        return nullptr;
    }
};

struct KeePassGroup {
    std::string uuid;
    std::string name;
    std::string notes;
    KeePassTimes times;
    std::vector<KeePassGroup> groups;
    std::vector<KeePassEntry> entries;
};

struct KeePassDeleted {
    std::string uuid;
    std::int64_t when = 0;
};

struct KeePassBinary {
    Secret data;
    bool protect = false;
};

struct KeePassDatabase {
    std::string generator;
    std::string name;
    bool recycle_bin_enabled = false;
    std::string recycle_bin;
    KeePassGroup root;
    std::vector<KeePassDeleted> deleted;
    // The inner header's (KDBX 4) or Meta/Binaries' (KDBX 3, XML).
    std::vector<KeePassBinary> binaries;
    // KDBX 3.1 keeps the SHA-256 of its outer header in Meta.
    Secret header_hash;
};

}  // namespace vardeko
