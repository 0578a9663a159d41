/*
 * Looks up the password for a typed key, copies it to the clipboard and then asks the system to
 * clear it after the console's lifetime. Each outcome is reported as a message, and the step
 * returned is Continue in every case, so a failure here does not end the dialogue.
 */
#include "console/get_command.h"

namespace vardeko {

Step run_get(Console& console, OpenVault& vault) {
    const std::optional<std::string> key = read_word(console, "(Get) Enter Key: ");
    if (!key) {
        return Step::Continue;
    }
    const std::optional<std::string_view> password = vault.database.find(*key);
    if (!password) {
        say(console, "Key <" + *key + "> does not exist");
        return Step::Continue;
    }
    const Result result = console.system.copy_to_clipboard(*password);
    if (result.ok()) {
        say(console, "Password <" + *key + "> copied to clipboard");
        // Asked for only once the copy has succeeded; if this fails, the password stays copied and
        // the user is told so.
        const Result clearing = console.system.clear_clipboard_later(*password, console.clipboard_lifetime);
        if (clearing.ok()) {
            const auto seconds = console.clipboard_lifetime.count();
            say(console, "The clipboard will be cleared in " + std::to_string(seconds) +
                             (seconds == 1 ? " second" : " seconds"));
        } else {
            say(console, "The clipboard will not be cleared: " + clearing.problem);
        }
    } else {
        say(console, "Password <" + *key + "> was not copied: " + result.problem);
    }
    return Step::Continue;
}

}  // namespace vardeko
