// The passwords an entry held before: their dates, never the passwords,
// unless one is asked for by its number.

#include "console/commands/commands.h"
#include "console/commands/entry_json.h"

#include <charconv>

#include "console/commands/fields.h"
#include "console/commands/secret_delivery.h"
#include "console/commands/shared.h"
#include "console/json.h"

namespace vardeko {

namespace {

// history KEY --json: when each was replaced, the latest first, numbered
// as history KEY N takes them; never a password.
std::string history_json(std::string_view key, const EntryDetails& details) {
    std::string out = "{\"key\":";
    append_json_string(out, key);
    out += ",\"history\":[";
    const std::size_t count = details.history.size();
    for (std::size_t i = 0; i < count; ++i) {
        out += i == 0 ? "{\"number\":" : ",{\"number\":";
        out += std::to_string(i + 1) + ",\"replaced\":";
        append_json_time(out, details.history[count - 1 - i].replaced_at);
        out += '}';
    }
    return out + "]}\n";
}

}  // namespace

Step run_history(Console& console, OpenVault& vault) {
    Step ended = Step::Continue;
    const std::optional<std::string> key = ask_stored_key(console, vault, "(History) Enter Key: ", ended);
    if (!key) {
        return ended;
    }
    const EntryDetails details = details_of(vault, *key);
    const std::size_t count = details.history.size();
    const std::optional<std::string> wanted = word_typed_after(console);
    const bool json = option_given(console, "--json");
    if (!wanted && json) {
        data_out(console) << history_json(*key, details) << std::flush;
        return Step::Continue;
    }
    if (!wanted) {
        if (count == 0) {
            say(console, "Key <" + *key + "> holds no earlier passwords");
            return Step::Continue;
        }
        // The latest first, numbered as `history KEY N` takes them.
        std::string lines;
        for (std::size_t i = 0; i < count; ++i) {
            lines += std::to_string(i + 1) + ": replaced " + shown_time(details.history[count - 1 - i].replaced_at) +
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
    const EarlierVersion& earlier = details.history[count - number];
    const std::string what = "Earlier password " + std::to_string(number) + " of <" + *key + ">";
    // The version whole, its password in it as history KEY N gives it.
    const Secret document = json ? version_json(*key, number, earlier) : Secret();
    return deliver_secret(console, json ? std::string_view(document) : std::string_view(earlier.password),
                          {.route = SecretRoute::ClipboardInDialogue,
                           .what = what,
                           .question = "Show it on the screen?: ",
                           .not_shown = "The password was not shown",
                           .on_screen = json ? json_on_screen : nullptr});
}

}  // namespace vardeko
