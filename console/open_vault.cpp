/*
 * Keeps the run's record of its vault file in step with the file. know_file rewrites the record
 * after an opening or a save, and known_stamp fills in a digest left to the table when a save
 * first needs it.
 */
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
    // The stamp given counts as complete, so a caller that leaves the digest to the table has to
    // set this flag after the call.
    vault.known.digest_in_table = false;
    vault.pending = Pending{};
    vault.table.saved();
}

const FileStamp& known_stamp(OpenVault& vault) {
    if (vault.known.digest_in_table) {
        // Cleared first, so that later calls return the stored stamp without asking the table
        // again.
        vault.known.digest_in_table = false;
        const std::optional<std::size_t> digest = vault.table.file_digest();
        vault.known.stamp.digest = digest.value_or(0);
        // Without its digest the file can only be taken as changed: the
        // save then opens and merges it, and loses nothing.
        vault.known.stamp.exists = vault.known.stamp.exists && digest.has_value();
    }
    return vault.known.stamp;
}

bool has_unsaved_changes(const OpenVault& vault) {
    return vault.table.changed() || vault.pending.reset_at.has_value() || vault.pending.format.has_value();
}

void warn_of_short_master_password(Console& console, const OpenVault& vault) {
    // An empty seal key means the legacy format.
    if (vault.seal_key.empty() && vault.master_password.size() <= DATABASE_MARKER.size()) {
        say(console, "A copy of the database file gives away a master password of 7 characters or fewer; seal "
                     "protects the file");
    }
}

}  // namespace vardeko
