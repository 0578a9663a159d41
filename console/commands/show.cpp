#include "console/commands/commands.h"

namespace vardeko {

Step run_show(Console& console, OpenVault& vault) {
    const std::optional<std::string> key = read_word(console, "(Show) Enter Key: ");
    if (!key) {
        return Step::Continue;
    }
    const std::optional<std::string_view> password = vault.database.find(*key);
    if (!password) {
        say(console, "Key <" + *key + "> does not exist");
        return Step::NoSuchKey;
    }
    // On a screen it can be read over a shoulder or stay in the scrollback.
    if (console.data_on_screen) {
        const std::optional<std::string> answer =
            read_word(console, "Show the password of <" + *key + "> on the screen?: ");
        if (!answer || !is_yes(*answer)) {
            return Step::Continue;
        }
    }
    data_out(console) << *password << '\n' << std::flush;
    return Step::Continue;
}

}  // namespace vardeko
