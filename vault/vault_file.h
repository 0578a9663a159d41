#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/result.h"
#include "platform/system.h"
#include "vault/check_record.h"
#include "vault/database.h"
#include "vault/digest.h"
#include "vault/legacy_format.h"
#include "vault/sealed_format.h"
#include "platform/secret.h"

// The vault file on disk: where it is, reading it whole, replacing it
// whole.

namespace vardeko {

extern const std::string DATABASE_FILE_NAME;

enum class FileState {
    Missing,
    Read,
    // A link whose target does not exist (say, a synced folder that is not
    // mounted): not the same as no vault at all.
    Dangling,
    Unreadable,
    // Shorter than the marker: no password can ever open it.
    TooShort,
    TooLarge,
    // Sealed, in a way this version cannot read.
    Unsupported,
    // Begins as only a sealed file does, but is not one: its magic is
    // damaged, or it was cut short.
    Damaged,
};

struct VaultFile {
    FileState state = FileState::Missing;
    // The file itself, after following links: where a save writes.
    std::string path;
    // When the file cannot be used, why: the system's words, the size of a
    // file too short, or where a dangling link points.
    Result result;
    Secret contents;
    FileStamp stamp;
    // False while the digest of a legacy file is yet to be taken
    // (LegacyDigest::Later): the stamp has its size alone.
    bool digest_taken = true;
    // Which file was read, for keeping its attributes at the next save.
    FileIdentity identity;
    // The check record beside a legacy file (see check_record.h); empty
    // when there is none.
    std::string check_record;
};

// Opens a file's bytes in whichever format they are: a sealed file with
// `key` and `stamp` (see unlock_sealed), a legacy one with the password
// (`key` then cleared, `stamp` untouched). A file that begins as only a
// sealed one can, without being one, is Damaged.
LoadResult unlock_vault(std::string_view password, Secret& contents, Database& database, SealKey& key,
                        SealedStamp* stamp = nullptr);

// What open_vault gave, and whether the check record had its say.
struct Opened {
    LoadResult result = LoadResult::WrongPassword;
    // The record called the password wrong although it turned the file's
    // first bytes into the marker. With WrongPassword the entries did not
    // read as a vault either: without the record the user would have been
    // asked. With Doubtful they did: the record and the file disagree.
    bool record_refused = false;
};

// Opens the file read into `file` with `password` as unlock_vault does,
// into an empty `database`. A legacy file whose check record matches its
// bytes is judged by the record too: a password it refuses is WrongPassword
// unless the entries read as a vault all the same (then Doubtful, so that
// the user decides); a password it accepts still has its entries judged.
// `file.contents` stays as it was unless the result is Loaded.
Opened open_vault(std::string_view password, VaultFile& file, Database& database, SealKey& key,
                  SealedStamp* stamp = nullptr);

// Where a name leads through its links, as vardeko follows them for the
// vault and for every file it replaces: a file kept in a synced folder is
// often a link to it, and a save must replace the file, not the link.
struct LinkedPath {
    // The file behind the links; where a link that may not be followed
    // stopped the walk, that link.
    std::string path;
    // At least one link was followed.
    bool through_link = false;
    // Why a link may not be followed (see System::read_link); success when
    // none stopped the walk.
    Result refused;
};
LinkedPath follow_links(const std::string& path, System& system);

// Where the vault named `path` really is: the file behind any links, or
// the first link that may not be followed (see System::read_link).
std::string vault_file_path(const std::string& path, System& system = real_system());

// The file behind `path` as one absolute name, links followed and "." and
// ".." taken out: two names of one file give the same.
std::string absolute_file_path(const std::string& path, System& system);

// When load_database takes a legacy file's digest: at once, or never
// (the start-up, which leaves it to TrackedTable::digest_file_later, since
// only a save needs it; a check record beside the file makes open_vault
// take it for a password the record does not name).
enum class LegacyDigest { Now, Later };

// Reads the vault file at `path` once, through any links.
VaultFile load_database(const std::string& path, System& system = real_system(),
                        LegacyDigest digest = LegacyDigest::Now);

// A save's outcome, and on success what was written.
struct SaveResult : Result {
    FileStamp stamp;
    FileIdentity identity;
    // The vault was written, but its check record could not be written or
    // removed: why, for the user.
    std::string check_problem;
};

// Replaces the file at `path` (links already followed) as a whole: when not
// saved, the old file is exactly as it was. The file there keeps its owner,
// mode and ACL only when it is `template_file` (see System::replace_file).
// Temporary files that an interrupted save left beside it are removed, so
// callers hold the vault's lock (System::lock) around it.
// With a `sealed` key the file is written sealed, with `stamp` (none: a
// new vault's identity and its first save), otherwise in the legacy format
// under the master password, with its check record beside it.
SaveResult save_database(const std::string& path, std::string_view master_password, const Database& database,
                         const FileIdentity& template_file = {}, System& system = real_system(),
                         const SealKey* sealed = nullptr, const SealedStamp* stamp = nullptr);

}  // namespace vardeko
