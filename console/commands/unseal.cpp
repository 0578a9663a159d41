#include "console/commands/commands.h"

#include "console/password.h"

namespace vardeko {

namespace {

// Keys named before the rest are counted, as the import's summary does.
const std::size_t KEYS_NAMED = 20;

// The entries whose fields, attachments, times or earlier versions the
// legacy format would drop, named; empty when none has any.
std::string entries_with_details(const Database& entries) {
    std::string named;
    std::size_t count = 0;
    for (const Database::Entry entry : entries) {
        if (entry.details.empty()) {
            continue;
        }
        if (++count <= KEYS_NAMED) {
            named += (count == 1 ? "Key <" : ", Key <") + std::string(entry.key) + ">";
        }
    }
    if (count > KEYS_NAMED) {
        named += " and " + std::to_string(count - KEYS_NAMED) + " more";
    }
    return named;
}

}  // namespace

Step run_unseal(Console& console, OpenVault& vault) {
    if (!writes_sealed(vault)) {
        say(console, "The database file is not sealed");
        return Step::Continue;
    }
    if (const std::string keys = keys_legacy_cannot_store(vault.table.entries()); !keys.empty()) {
        say(console, "The legacy format cannot store ':' or ',' in a login key or password, and these entries hold "
                     "them: " + keys + "; rename them or set their passwords again first");
        return Step::Refused;
    }
    if (const std::string keys = keys_with_passwords_outside_ascii(vault.table.entries()); !keys.empty()) {
        say(console, "The legacy format's passwords can only hold printable ASCII characters, and these entries' "
                     "passwords hold others: " + keys + "; set their passwords again first");
        return Step::Refused;
    }
    // The legacy format's master password is typed with its characters
    // outside printable ASCII left out: one that holds any would never open
    // the file again.
    if (!is_printable_ascii(vault.master_password)) {
        say(console, "The legacy format's master password can only hold printable ASCII characters, and this one "
                     "holds others; reset it to one without them first");
        return Step::Refused;
    }
    if (const std::string keys = entries_with_details(vault.table.entries()); !keys.empty()) {
        say(console, "The legacy format holds login keys and passwords alone: the fields, tags, attachments, "
                     "times and earlier versions of these entries would be lost at the next save: " + keys);
    }
    const std::optional<std::string> answer = read_answer(
        console, "The legacy format gives the passwords away to anyone with a copy of the file. Unseal it?: ");
    if (!answer || !is_yes(*answer)) {
        say(console, "The database file stays sealed");
        return Step::Continue;
    }
    vault.seal_key = SealKey();
    say(console, "The database file will be written in the legacy format at the next save");
    return Step::Continue;
}

}  // namespace vardeko
