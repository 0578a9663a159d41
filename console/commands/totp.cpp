// An entry's one-time code: copied to the clipboard in the dialogue,
// written to standard output from the arguments. A counter-based code
// moves the entry's counter on, so that the next code is a new one.

#include "console/commands/commands.h"

#include <chrono>
#include <cstdint>
#include <limits>

#include "console/commands/fields.h"
#include "console/commands/secret_delivery.h"
#include "console/commands/shared.h"
#include "vault/otp.h"

namespace vardeko {

namespace {

// A time-based code with fewer seconds left than this is not given out.
constexpr std::int64_t LEAST_SECONDS_LEFT = 5;

}  // namespace

Step run_totp(Console& console, OpenVault& vault) {
    Step ended = Step::Continue;
    const std::optional<std::string> key = ask_stored_key(console, vault, "(Totp) Enter Key: ", ended);
    if (!key) {
        return ended;
    }
    EntryDetails details = details_of(vault, *key);
    if (details.otp.empty()) {
        say(console, "Key <" + *key + "> has no one-time code");
        return Step::NoSuchKey;
    }
    const OtpParsed parsed = parse_otp(details.otp);
    if (!parsed.settings) {
        say(console, "The one-time code of <" + *key + "> cannot be made: " + parsed.problem);
        return Step::Refused;
    }
    const OtpSettings& settings = *parsed.settings;
    const bool hotp = settings.kind == OtpKind::Hotp;
    // The counter that would follow is past what the field can count: a
    // wrap to 0 would make the codes given out before once more.
    if (hotp && settings.counter == std::numeric_limits<std::uint64_t>::max()) {
        say(console, "The one-time code of <" + *key + "> cannot be made: its counter is at its end");
        return Step::Refused;
    }
    std::int64_t now = seconds_now(console.system);
    // A code about to change would expire before it is pasted or typed:
    // the next one is worth the wait.
    if (!hotp && settings.period >= 2 * LEAST_SECONDS_LEFT && seconds_valid(settings, now) < LEAST_SECONDS_LEFT) {
        const std::int64_t left = seconds_valid(settings, now);
        say(console, "The code for <" + *key + "> changes in " + counted(static_cast<std::size_t>(left), "second",
                                                                          "seconds") +
                         "; waiting for the next one");
        console.system.pause(std::chrono::seconds(left));
        now = seconds_now(console.system);
    }
    const Secret code = one_time_code(settings, now);
    if (code.empty()) {
        say(console, "The one-time code of <" + *key + "> cannot be made: the library refused the secret");
        return Step::NotDoneHere;
    }
    const std::string named = "Code for <" + *key + ">";
    const std::string copied =
        hotp ? named + " copied"
             : named + " copied; valid for " + counted(static_cast<std::size_t>(seconds_valid(settings, now)),
                                                        "more second", "more seconds");
    if (deliver_secret(console, code, {.route = SecretRoute::ClipboardInDialogue, .what = named, .copied = copied}) ==
        Step::NotDoneHere) {
        return Step::NotDoneHere;
    }
    if (!hotp) {
        // A time-based code changes nothing there is to save.
        note_already_so(console);
        return Step::Continue;
    }
    details.otp = with_counter(details.otp, settings.counter + 1);
    file_details(console, vault, *key, std::move(details), EarlierKept::NotKept);
    return Step::Continue;
}

}  // namespace vardeko
