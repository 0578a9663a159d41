#pragma once

// The composite key a KeePass database is opened with: a password, a key
// file, or both, hashed as every KeePass reader does.

#include <optional>
#include <string>
#include <string_view>

#include "platform/secret.h"

namespace vardeko {

inline constexpr std::size_t KEEPASS_KEY_SIZE = 32;

// The 32 bytes a key file stands for: an XML key file (version 2.0 with its
// hash checked, or 1.0), exactly 32 bytes as they are, exactly 64 hex
// digits decoded, anything else hashed with SHA-256. nullopt with `fault`
// set when an XML key file is damaged (a hash that does not match, data
// that is not hex or base64 of 32 bytes).
std::optional<Secret> key_of_key_file(std::string_view contents, std::string& fault);

// SHA-256 over SHA-256 of the password (when there is one) and the key
// file's key (when there is one).
Secret composite_key(const Secret* password, const Secret* key_file);

}  // namespace vardeko
