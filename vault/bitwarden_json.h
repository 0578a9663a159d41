#pragma once

// Bitwarden's JSON export (unencrypted) as entries: every item type, each
// with its fields. Logins with every address (the first the entry's URL,
// the others fields of their own), secure notes, cards and identities
// (their fields the card's or the identity's, numbers and codes secret),
// SSH keys (the private key an attachment, as ssh-add takes it); folders as groups, custom fields (hidden ones secret), codes,
// earlier passwords and times. What vardeko has no place for is named per
// item by the plan, never dropped without a word.

#include <string_view>

#include "vault/csv_import.h"
#include "vault/database.h"

namespace vardeko {

// Whether `text` begins as a JSON object does, after blanks and a UTF-8
// byte order mark: no CSV export does.
bool begins_as_json_object(std::string_view text);

// Plans the import of a Bitwarden JSON export into `vault`, as plan_import
// does for a CSV file (`sealed` likewise). `fault` says why when it is no
// JSON, no Bitwarden export, or an encrypted one.
ImportPlan plan_bitwarden_import(std::string_view json, const Database& vault, bool sealed);

}  // namespace vardeko
