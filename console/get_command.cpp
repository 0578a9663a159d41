#include "console/get_command.h"

bool run_get(Console& console, const Database& database) {
    const std::optional<std::string> key = read_word(console, "(Get) Enter Key: ");
    if (!key) {
        return false;
    }
    const auto entry = database.find(*key);
    if (entry == database.end()) {
        say(console, "Key <" + *key + "> does not exist");
        return true;
    }
    const ClipboardResult result = console.copy_to_clipboard(entry->second);
    if (result.copied) {
        say(console, "Password <" + *key + "> copied to clipboard");
    } else {
        say(console, "Password <" + *key + "> was not copied: " + result.problem);
    }
    return true;
}
