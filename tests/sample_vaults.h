#pragma once

#include <string>

#include "vault/vault_file.h"

// A vault of the size where a typo'd master password garbles enough to be
// noticed: 17 entries with plain keys and passwords.
inline vardeko::Database seventeen_entries() {
    vardeko::Database database;
    for (int i = 0; i < 17; ++i) {
        database.set("login" + std::to_string(100 + i), "password-" + std::to_string(i));
    }
    return database;
}
