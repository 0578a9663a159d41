#pragma once

// The versions of the vault file that git hands its merge driver and its
// diff (temporary files, or the working tree's), and the secret that opens
// them: what a session of the vault holds, or the master password typed.

#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "vault/database.h"
#include "vault/sealed_format.h"
#include "vault/vault_file.h"

namespace vardeko {

// What opens the versions. A sealed vault's session holds its keys and
// not the password; a legacy one's holds the password.
struct VaultSecret {
    Secret password;
    std::vector<SealKey> keys;
};

struct VaultVersion {
    VaultFile file;
    bool sealed = false;
    // Once opened: the entries, and for a sealed file the key it opened
    // with and its identity and save count.
    Database table;
    SealKey key;
    SealedStamp stamp;
};

// Reads the file git names; the state says whether it could be.
VaultVersion read_version(Console& console, const std::string& path);

// Opens a version read with `secret`, trying a session's keys only on a
// file of their salt; false, the version as it was, when it does not open
// as a vault.
bool open_version(const VaultSecret& secret, VaultVersion& version);

// What the session of the vault at `vault_path` holds; none when no
// session holds it.
std::optional<VaultSecret> session_secret(Console& console, const std::string& vault_path);

// What the sessions of this user's hold that may open `version`, whose
// vault git does not name: for a sealed file only the session of the vault
// of its identity is asked (asking uses a session, and keeps it from
// locking), for a legacy one every session.
std::vector<VaultSecret> session_secrets_for(Console& console, const VaultVersion& version);

}  // namespace vardeko
