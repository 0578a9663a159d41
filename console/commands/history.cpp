// The passwords an entry held before: their dates, never the passwords,
// unless one is asked for by its number.

#include "console/commands/commands.h"

#include <charconv>

#include "console/commands/fields.h"
#include "console/commands/secret_delivery.h"
#include "console/commands/shared.h"

namespace vardeko {

Step run_history(Console& console, OpenVault& vault) {
    Step ended = Step::Continue;
    const std::optional<std::string> key = ask_stored_key(console, vault, "(History) Enter Key: ", ended);
    if (!key) {
        return ended;
    }
    const EntryDetails details = details_of(vault, *key);
    const std::size_t count = details.history.size();
    const std::optional<std::string> wanted = word_typed_after(console);
    if (!wanted) {
        if (count == 0) {
            say(console, "Key <" + *key + "> holds no earlier passwords");
            return Step::Continue;
        }
        // The latest first, numbered as `history KEY N` takes them.
        std::string lines;
        for (std::size_t i = 0; i < count; ++i) {
            lines += std::to_string(i + 1) + ": replaced " + shown_time(console.system, details.history[count - 1 - i].replaced_at) +
                     '\n';
        }
        data_out(console) << lines << std::flush;
        return Step::Continue;
    }
    std::size_t number = 0;
    const auto [end, error] = std::from_chars(wanted->data(), wanted->data() + wanted->size(), number);
    if (error != std::errc() || end != wanted->data() + wanted->size() || number < 1 || number > count) {
        say(console, count == 0 ? "Key <" + *key + "> holds no earlier passwords"
                                : "Key <" + *key + "> holds earlier passwords 1 to " + std::to_string(count) +
                                      ", not " + *wanted);
        return Step::NoSuchKey;
    }
    const Secret& password = details.history[count - number].password;
    const std::string what = "Earlier password " + std::to_string(number) + " of <" + *key + ">";
    return deliver_secret(console, password,
                          {.route = SecretRoute::ClipboardInDialogue,
                           .what = what,
                           .question = "Show it on the screen?: ",
                           .not_shown = "The password was not shown"});
}

}  // namespace vardeko
