#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "vault/digest.h"

// The legacy file has no room for a check of its own: its 7-byte marker
// passes for any password that begins like the master password (or whose
// first bytes happen to give the marker), and the records behind it then
// decrypt to garbage. So vardeko writes a small record beside each legacy
// vault it saves: a salted digest of the master password and the digest of
// the exact bytes written. While the vault's bytes are those, the record
// tells a wrong password, or a file under another master password, exactly.
//
// It gives nothing away that the legacy file does not: a fast digest of the
// master password, where the file itself hands out its first 7 bytes and
// lets the rest be tested by decrypting. Next to a sealed vault it would
// undo the slow derivation, so sealed saves remove it.

namespace vardeko {

inline constexpr std::string_view CHECK_RECORD_SUFFIX = ".check";
// Every record this version writes or reads has this size: a file of any
// other size beside the vault is not read at all.
inline constexpr std::size_t CHECK_RECORD_SIZE = 73;

// Beside the vault file (links already followed).
std::string check_record_path(const std::string& vault_path);

// The record for a legacy file `written` under `master_password`, with a
// fresh salt.
std::string make_check_record(std::string_view master_password, const FileStamp& written);

enum class CheckVerdict {
    // No record, or one this version cannot read.
    Absent,
    // The record was written for other bytes than the file holds now (the
    // file came from elsewhere, or a save ended between the two writes).
    Stale,
    Right,
    Wrong,
};

// Whether the record was written for `password`, whatever file it was
// written for: when it was, it calls the password anything but Wrong, so
// the file's digest need not be taken to ask it.
bool names_password(std::string_view record, std::string_view password);

// What the record says of `password` for the file whose stamp is `file`.
CheckVerdict check_password(std::string_view record, const FileStamp& file, std::string_view password);

}  // namespace vardeko
