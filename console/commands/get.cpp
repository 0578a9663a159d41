#include "console/commands/commands.h"
#include "console/commands/shared.h"

namespace vardeko {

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
