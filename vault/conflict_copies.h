#pragma once

// The copies of the vault file that sync clients leave beside it when two
// machines changed it at once, told by the names each client documents:
//   Syncthing            NAME.sync-conflict-YYYYMMDD-HHMMSS-DEVICE
//   Dropbox              NAME (PERSON's conflicted copy YYYY-MM-DD), with or
//                        without the date; NAME (Case Conflict),
//                        NAME (Unicode Encoding Conflict)
//   Nextcloud, ownCloud  NAME (conflicted copy YYYY-MM-DD HHMMSS)
//   OneDrive             NAME-HOSTNAME, NAME-HOSTNAME-2
//   Google Drive         NAME (1), NAME (1) (1)
//   iCloud Drive         NAME 2
// with the vault's extension, when it has one, kept at the end. A name is
// only a candidate: whether the file is a copy of this vault is for its
// contents to say.

#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace vardeko {

bool is_conflict_copy_name(std::string_view vault_name, std::string_view name);

// The names in a folder's listing that may be copies of `vault_name`, in
// the listing's order, folders left out.
std::vector<std::string> conflict_copy_candidates(std::string_view vault_name,
                                                  const std::vector<DirectoryEntry>& listing);

}  // namespace vardeko
