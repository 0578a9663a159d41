#pragma once

#include <optional>
#include <string>

#include "vault/vault_file.h"
#include "platform/secret.h"
#include "vault/tracked_table.h"

namespace vardeko {

struct Console;

// The vault file as this run last read or wrote it: a save that finds other
// bytes there merges them against what this run holds.
struct KnownFile {
    FileStamp stamp;
    // Which file it was: only that file lends its owner, mode and ACL to
    // the next save.
    FileIdentity identity;
    // The master password it was under then; empty while this run has never
    // known the file.
    Secret under;
    // A sealed file's identity and save count; none for a legacy file.
    std::optional<SealedStamp> sealed;
    // Opened after "Open it anyway?": the first save asks before it
    // replaces the file with what the password decrypted it to.
    bool doubtful = false;
    // The stamp's digest is yet to be taken from the table
    // (TrackedTable::digest_file_later): see known_stamp.
    bool digest_in_table = false;
};

// The format that seal or unseal chose for the next save.
enum class ChosenFormat { Sealed, Legacy };

// What this run holds that the file does not, besides the entries it
// changed (the table keeps those): nothing of it is written before a save.
struct Pending {
    // The master password was reset, at this time.
    std::optional<FileTime> reset_at;
    // seal or unseal was said. Only after unseal may a save write the legacy
    // format over a sealed file.
    std::optional<ChosenFormat> format;
};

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
    // Set by know_file alone.
    KnownFile known;
    Pending pending;
    // The key of the sealed format for the master password: the vault is
    // written sealed while it is set, in the legacy format otherwise.
    SealKey seal_key;
    // Sync clients' conflict copies merged in since the last save: after
    // the next one, the user is asked whether to remove each.
    std::vector<std::string> merged_copies;
};

// The file at the vault's path is, from now on, the one this run opened
// (the start-up) or wrote (a save): `stamp`, `identity`, under the master
// password, and when sealed, with the identity and save count in `sealed`.
// Every field is given, so that neither caller can leave one as it was.
// The file holds what this run holds then: nothing is pending, and another
// run's later save of a key stands unless this run changes it again.
void know_file(OpenVault& vault, const FileStamp& stamp, const FileIdentity& identity,
               const std::optional<SealedStamp>& sealed, bool doubtful);

// The file as this run last read or wrote it, for a save to compare with
// the file it finds; its digest is taken now if it was left to the table.
const FileStamp& known_stamp(OpenVault& vault);

// A copy of a legacy file gives a short master password away whole.
void warn_of_short_master_password(Console& console, const OpenVault& vault);

// Changes since the last save: entries, a reset, the format chosen with
// seal or unseal.
bool has_unsaved_changes(const OpenVault& vault);

}  // namespace vardeko
