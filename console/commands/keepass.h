#pragma once

// A KeePass database or XML export that import or merge reads: told by its
// first bytes whatever its name, opened under the password and key file
// the user gives (or this vault's master password, tried first).

#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/open_vault.h"
#include "console/outcome.h"
#include "vault/keepass_model.h"

namespace vardeko {

// Whether `contents` are a KeePass database (KDBX) or a KeePass XML export.
bool is_keepass_file(std::string_view contents);

// Reads `contents`, the file at `path`, into `database`, and names what it
// is in `format` ("KeePass database (KDBX 4.1)"). `doing` is the command's
// word for the messages ("import"). nullopt when it was read; otherwise
// the step the command ends with, said why.
std::optional<Step> open_keepass(Console& console, const OpenVault& vault, const std::string& path,
                                 std::string_view contents, std::string_view doing, KeePassDatabase& database,
                                 std::string& format);

// Whether export writes `path` as a KeePass database: its name ends in
// .kdbx (in any case).
bool names_keepass_database(std::string_view path);

// A KeePass database export of the vault, before its questions: the key
// file's key, and the question that says what the database is under.
struct KeePassExport {
    std::optional<Secret> key_file;
    std::string question;
};

// nullopt when --key-file names none that can be used (said why, `step`
// set).
std::optional<KeePassExport> prepare_keepass_export(Console& console, const std::string& path, Step& step);

// Every entry of `vault` as a KDBX 4 database into `out`, under this
// vault's master password or the one --other-password-fd gives, with the
// key file's key. nullopt when made; else the step the export ends with
// (said why).
std::optional<Step> keepass_bytes(Console& console, const OpenVault& vault, const std::string& path,
                                  const KeePassExport& database, Secret& out);

}  // namespace vardeko
