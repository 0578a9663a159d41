#pragma once

// The XML inside a KeePass database, and KeePass XML exports, read into and
// written from the model of keepass_model.h. Protected values are masked by
// the inner stream in document order.

#include <string>
#include <string_view>

#include "crypto/kdbx_crypto.h"
#include "platform/secret.h"
#include "vault/keepass_model.h"

namespace vardeko {

// Reads `xml` into `database`. `inner` unmasks protected values; null for
// an XML export, which holds none. False with `why` set when the XML does
// not parse or is no KeePass file. The parser reads no DTD and expands no
// entity of the file's own.
bool read_keepass_xml(std::string_view xml, crypto::KeyStream* inner, KeePassDatabase& database, std::string& why);

// The XML of `database` as KDBX 4 keeps it: times in base64, protected
// values masked by `inner`, attachments referring to the inner header.
Secret keepass_xml(const KeePassDatabase& database, crypto::KeyStream& inner);

// Seconds since 0001-01-01 as KDBX 4 counts them, from the Unix epoch's.
inline constexpr std::int64_t KDBX_EPOCH_OFFSET = 62135596800;

}  // namespace vardeko
