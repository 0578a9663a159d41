#include "console/open_vault.h"

#include "console/console.h"
#include "console/prompts.h"

namespace vardeko {

void know_file(OpenVault& vault, const FileStamp& stamp, const FileIdentity& identity,
               const std::optional<SealedStamp>& sealed, bool doubtful) {
    vault.known.stamp = stamp;
    vault.known.identity = identity;
    vault.known.under = vault.master_password;
    vault.known.sealed = sealed;
    vault.known.doubtful = doubtful;
    vault.table.saved();
}

bool has_unsaved_changes(const OpenVault& vault) {
    return !vault.table.pending().empty() || format_changed(vault);
}

void warn_of_short_master_password(Console& console, const OpenVault& vault) {
    if (!writes_sealed(vault) && vault.master_password.size() <= DATABASE_MARKER.size()) {
        say(console, "A copy of the database file gives away a master password of 7 characters or fewer; seal "
                     "protects the file");
    }
}

}  // namespace vardeko
