#pragma once

#include <optional>
#include <string>

#include "vault/vault_file.h"
#include "vault/secret.h"
#include "vault/tracked_table.h"

namespace vardeko {

struct Console;

// What this run knows of its vault, from start-up to exit.
struct OpenVault {
    // The vault file as the user names it.
    std::string path = DATABASE_FILE_NAME;
    // The start-up says which file it opens: it is not the usual one.
    bool announce_path = false;
    Secret master_password;
    // The entries, and what this run changed of them since it last saved:
    // those changes win over another run's save of the file until this run
    // saves them.
    TrackedTable table;
    // The master password was reset since the last save, at this time.
    std::optional<FileTime> reset_at;
    // The file as this run last read or wrote it, and the master password it
    // was under then (empty while this run has never known the file).
    FileStamp known;
    Secret known_under;
    FileIdentity known_identity;
    // Opened after "Open it anyway?": the first save asks before it
    // replaces the file with what the password decrypted it to.
    bool opened_doubtful = false;
    // The key of the sealed format for the master password: the vault is
    // written sealed while it is set, in the legacy format otherwise.
    SealKey seal_key;
    // `unseal` was said: only then may a save write the legacy format over
    // a sealed file.
    bool unsealed_here = false;
    // The sealed file's identity and save count as this run last read or
    // wrote it; none while the file this run knows is not sealed.
    std::optional<SealedStamp> sealed_stamp;
    // seal or unseal was said since the last save.
    bool format_changed = false;
};

// A copy of a legacy file gives a short master password away whole.
void warn_of_short_master_password(Console& console, const OpenVault& vault);

// Changes since the last save, the format chosen with seal or unseal among
// them.
bool has_unsaved_changes(const OpenVault& vault);

}  // namespace vardeko
