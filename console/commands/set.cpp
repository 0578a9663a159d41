// Files a password under a key: typed twice, or a line of standard input;
// from the arguments with the fields given beside it, the notes read after
// the password.

#include "console/commands/commands.h"
#include "console/commands/entry_options.h"
#include "console/commands/fields.h"
#include "console/commands/shared.h"

#include "console/password.h"

namespace vardeko {

Step run_set(Console& console, OpenVault& vault) {
    std::string problem;
    // The options were checked with the command line.
    const EntryOptions options = parse_entry_options(given_options(console), problem).value_or(EntryOptions{});
    const std::optional<std::string> key = ask_key_to_file(console, vault, "(Set) Enter Login Key: ");
    if (!key) {
        return Step::Continue;
    }
    // Sealed first, if it is to be: its passwords take more characters.
    if (!options.empty() && !may_hold_fields(console, vault)) {
        return Step::Continue;
    }
    PasswordLines* lines = console.passwords;
    if (lines != nullptr) {
        lines->notes_follow = options.notes_read;
    }
    PasswordEntry entry = read_password(console, true, password_keys_for(writes_sealed(vault)),
                                        writes_sealed(vault) ? nullptr : refuse_stored_password);
    if (entry.end != EntryEnd::Typed) {
        return step_after(console, entry.end);
    }
    Secret notes;
    if (options.notes_read && !read_notes(console, notes)) {
        return Step::Continue;
    }
    file_password(console, vault, *key, entry.password,
                  [&options, &notes](EntryDetails& details) { apply_entry_options(details, options, notes); });
    say(console, "Password has been set for: " + *key);
    say_fields_filed(console, options, notes, *key);
    return Step::Continue;
}

}  // namespace vardeko
