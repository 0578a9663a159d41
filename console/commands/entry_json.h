#pragma once

// An entry as show --json and history --json write it for scripts: its
// key, the fields that are not secret with their values, the secret ones
// named without them, its times; a password only where the command asks
// for one.

#include <string>
#include <string_view>

#include "platform/secret.h"
#include "vault/entry_details.h"

namespace vardeko {

// One JSON object of the entry under `key`; its password in it unless
// null.
Secret entry_json(std::string_view key, const EntryDetails& details, const std::string_view* password);

}  // namespace vardeko
