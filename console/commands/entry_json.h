#pragma once

// An entry as show --json and history --json write it for scripts: its
// key, the fields that are not secret with their values, the secret ones
// named without them, its tags, expiry, attachments' names and sizes
// (never their bytes) and its times; a password only where the command
// asks for one.

#include <cstddef>
#include <string_view>

#include "platform/secret.h"
#include "vault/entry_details.h"

namespace vardeko {

// One JSON object of the entry under `key`, with the number of its
// earlier versions; its password in it unless null.
Secret entry_json(std::string_view key, const EntryDetails& details, const std::string_view* password);

// One JSON object of the earlier version `number` (1 the latest) of the
// entry under `key`: when it was replaced, its fields as they stood then,
// and its password with `with_password`.
Secret version_json(std::string_view key, std::size_t number, const EarlierVersion& version, bool with_password);

}  // namespace vardeko
