// Removes a file kept in an entry; the entry's earlier version keeps it.

#include "console/commands/commands.h"

#include "console/commands/fields.h"
#include "console/commands/shared.h"

namespace vardeko {

// Works on its own copy of the entry's details, so the vault stays as it was until file_details
// puts the changed copy back.
Step run_detach(Console& console, OpenVault& vault) {
    Step ended = Step::Continue;
    const std::optional<std::string> key = ask_stored_key(console, vault, "(Detach) Enter Key: ", ended);
    if (!key) {
        return ended;
    }
    // The prompt comes only when no name was given already; without a name from either, nothing
    // changes.
    std::optional<std::string> name = words_typed_after(console);
    if (!name && !(name = read_word(console, "(Detach) Enter Attachment Name: ", Asked::Line))) {
        return Step::Continue;
    }
    EntryDetails details = details_of(console, vault, *key);
    // This points into details.attachments, so that list must not change before the erase below.
    const Attachment* found = attachment_named(details, *name);
    if (found == nullptr) {
        std::string names;
        for (const Attachment& held : details.attachments) {
            names += (names.empty() ? "" : ", ") + held.name;
        }
        say(console, "Key <" + *key + "> has no attachment " + *name +
                         (names.empty() ? std::string() : " (it has " + names + ")"));
        return Step::NoSuchKey;
    }
    const std::optional<std::string> answer =
        read_answer(console, "Remove the attachment " + *name + " from <" + *key + ">?: ");
    if (!answer || !is_yes(*answer)) {
        say(console, "Key <" + *key + "> keeps its attachment " + *name);
        return Step::Continue;
    }
    // The pointer becomes an index: for the second attachment the difference is 1, and begin() + 1
    // is erased. found is not valid afterwards.
    details.attachments.erase(details.attachments.begin() + (found - details.attachments.data()));
    file_details(console, vault, *key, std::move(details));
    say(console, "Attachment " + *name + " has been removed from: " + *key);
    return Step::Continue;
}

}  // namespace vardeko
