#include "console/commands/commands.h"

namespace vardeko {

void copy_password(Console& console, const std::string& key, std::string_view password) {
    const Result result = console.system.copy_to_clipboard(password);
    if (!result.ok()) {
        say(console, "Password <" + key + "> was not copied: " + result.problem);
        return;
    }
    say(console, "Password <" + key + "> copied to clipboard");
    const Result clearing = console.system.clear_clipboard_later(password, console.clipboard_lifetime);
    if (clearing.ok()) {
        const auto seconds = console.clipboard_lifetime.count();
        say(console, "The clipboard will be cleared in " + std::to_string(seconds) +
                         (seconds == 1 ? " second" : " seconds"));
    } else {
        say(console, "The clipboard will not be cleared: " + clearing.problem);
    }
}

Step run_get(Console& console, OpenVault& vault) {
    const std::optional<std::string> key = read_word(console, "(Get) Enter Key: ");
    if (!key) {
        return Step::Continue;
    }
    const std::optional<std::string_view> password = vault.database.find(*key);
    if (!password) {
        say(console, "Key <" + *key + "> does not exist");
        return Step::NoSuchKey;
    }
    copy_password(console, *key, *password);
    return Step::Continue;
}

}  // namespace vardeko
