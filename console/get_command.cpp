#include "console/get_command.h"

namespace vardeko {

Step run_get(Console& console, OpenVault& vault) {
    const std::optional<std::string> key = read_word(console, "(Get) Enter Key: ");
    if (!key) {
        return Step::Quit;
    }
    const auto entry = vault.database.find(*key);
    if (entry == vault.database.end()) {
        say(console, "Key <" + *key + "> does not exist");
        return Step::Continue;
    }
    const ClipboardResult result = console.copy_to_clipboard(entry->second);
    if (result.copied) {
        say(console, "Password <" + *key + "> copied to clipboard");
        if (console.clear_clipboard_later(entry->second)) {
            const auto seconds = console.clipboard_lifetime.count();
            say(console, "The clipboard will be cleared in " + std::to_string(seconds) +
                             (seconds == 1 ? " second" : " seconds"));
        }
    } else {
        say(console, "Password <" + *key + "> was not copied: " + result.problem);
    }
    return Step::Continue;
}

}  // namespace vardeko
