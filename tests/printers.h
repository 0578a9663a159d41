#pragma once

// How GoogleTest shows vardeko's types when an expectation fails. Test
// vaults hold test passwords only, so the entries are shown whole.

#include <ostream>
#include <string_view>

#include "vault/database.h"
#include "vault/legacy_format.h"
#include "vault/sealed_format.h"

namespace vardeko {

inline void PrintTo(LoadResult result, std::ostream* out) {
    switch (result) {
    case LoadResult::WrongPassword:
        *out << "WrongPassword";
        return;
    case LoadResult::Loaded:
        *out << "Loaded";
        return;
    case LoadResult::Doubtful:
        *out << "Doubtful";
        return;
    case LoadResult::Damaged:
        *out << "Damaged";
        return;
    }
    *out << "LoadResult(" << static_cast<int>(result) << ")";
}

// The keys and passwords alone: what a test of those compares, whatever
// times and history a sealed vault added.
inline Database without_details(const Database& database) {
    Database keys_and_passwords;
    for (const Database::Entry entry : database) {
        keys_and_passwords.set(entry.key, entry.password);
    }
    return keys_and_passwords;
}

inline void PrintTo(const Database& database, std::ostream* out) {
    *out << "{";
    const char* separator = "";
    for (const Database::Entry entry : database) {
        *out << separator << "\"" << entry.key << "\": \"" << entry.password << "\"";
        if (!entry.details.empty()) {
            *out << " (" << entry.details.size() << " bytes of details)";
        }
        separator = ", ";
    }
    *out << "}";
}

inline void PrintTo(const SealedStamp& stamp, std::ostream* out) {
    *out << "{vault " << (stamp.vault_id.empty() ? "(none)" : stamp.vault_id) << ", save " << stamp.generation << "}";
}

}  // namespace vardeko
