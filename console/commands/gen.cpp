#include "console/commands/gen.h"

#include "console/commands/commands.h"
#include "console/commands/entry_options.h"
#include "console/commands/fields.h"
#include "console/commands/secret_delivery.h"
#include "console/commands/shared.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "words/passphrase.h"

namespace vardeko {

namespace {

const int SHORTEST = 8;
// A PIN: a card's, a phone's.
const int SHORTEST_DIGITS = 4;
const int LONGEST = 128;

// Printable ASCII but the space and the file's two separators: 92.
std::string every_symbol() {
    std::string symbols;
    for (char c = '!'; c <= '~'; ++c) {
        if (c != ':' && c != ',') {
            symbols += c;
        }
    }
    return symbols;
}

const std::string ALL_SYMBOLS = every_symbol();
const std::string LETTERS_AND_DIGITS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const std::string DIGITS = "0123456789";

// The word at the length prompt that asks for a passphrase.
const std::string WORDS = "words";

// "6 words, 77 bits": `count` things, each one of `choices` equally likely,
// with the bits rounded down so that none is promised that is not there.
std::string strength(std::size_t count, const std::string& things, std::size_t choices) {
    const double bits = static_cast<double>(count) * std::log2(static_cast<double>(choices));
    return std::to_string(count) + " " + things + ", " + std::to_string(static_cast<long>(std::floor(bits))) +
           " bits";
}

// What gen files: the password and what it says of its strength.
struct Generated {
    Secret password;
    std::string strength;
};

// A passphrase of the word count after "words", from the same line or the
// command's next argument (6 without one); nullopt for a count out of range
// (said).
std::optional<Generated> passphrase(Console& console) {
    std::size_t count = DEFAULT_WORDS;
    if (const std::optional<std::string> word = word_typed_after(console)) {
        const auto [end, error] = std::from_chars(word->data(), word->data() + word->size(), count);
        if (word->empty() || error != std::errc() || end != word->data() + word->size() || count < FEWEST_WORDS ||
            count > MOST_WORDS) {
            say(console, "The number of words must be from " + std::to_string(FEWEST_WORDS) + " to " +
                             std::to_string(MOST_WORDS) + ", not " + *word);
            return std::nullopt;
        }
    }
    const RandomBytes random = [&console](void* out, std::size_t size) { console.system.random_bytes(out, size); };
    return Generated{random_passphrase(count, random),
                     strength(count, WORDS, passphrase_words().size())};
}

// A password of the length (and alphabet) `word` asks for, 16 symbols for
// an empty one; nullopt for what is no length (said).
std::optional<Generated> password_of_length(Console& console, const std::string& word) {
    const std::optional<GenRequest> request = gen_request(word.empty() ? DEFAULT_GEN_LENGTH : word);
    if (!request) {
        say(console, "The length must be a number from 8 to 128, followed by a for letters and digits only, or from 4 "
                     "to 128 followed by d for digits alone");
        return std::nullopt;
    }
    return Generated{random_password(console.system, request->length, request->alphabet),
                     strength(request->length, request->alphabet == DIGITS ? "digits" : "characters",
                              request->alphabet.size())};
}

}  // namespace

std::optional<GenRequest> gen_request(const std::string& word) {
    const char kind = word.empty() ? '\0' : word.back();
    const bool suffixed = kind == 'a' || kind == 'd';
    const std::string_view number(word.data(), word.size() - (suffixed ? 1 : 0));
    int length = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), length);
    const int shortest = kind == 'd' ? SHORTEST_DIGITS : SHORTEST;
    if (number.empty() || error != std::errc() || end != number.data() + number.size() || length < shortest ||
        length > LONGEST) {
        return std::nullopt;
    }
    const std::string& alphabet = kind == 'a' ? LETTERS_AND_DIGITS : kind == 'd' ? DIGITS : ALL_SYMBOLS;
    return GenRequest{static_cast<std::size_t>(length), alphabet};
}

void append_symbols(Secret& password, std::string_view bytes, std::size_t length, std::string_view alphabet) {
    // With 92 symbols the limit is 256 - 72 = 184: byte 183 gives symbol 91, byte 200 is dropped.
    // With 62 it is 248. The alphabet must hold 1 to 256 symbols: zero would divide by zero, more
    // would make the limit 0 and keep no byte.
    const unsigned limit = 256 - 256 % static_cast<unsigned>(alphabet.size());
    for (const char byte : bytes) {
        // A plain char may be signed, so a byte above 127 has to become unsigned before it is
        // compared.
        const unsigned value = static_cast<unsigned char>(byte);
        if (value < limit && password.size() < length) {
            password += alphabet[value % alphabet.size()];
        }
    }
}

Secret random_password(System& system, std::size_t length, std::string_view alphabet) {
    Secret password;
    password.reserve(std::max(length, SECRET_RESERVE));
    Secret bytes(64, '\0');
    while (password.size() < length) {
        system.random_bytes(bytes.data(), bytes.size());
        append_symbols(password, bytes, length, alphabet);
    }
    return password;
}

namespace {

// gen --print: a new password or passphrase written out, filed nowhere.
Step print_generated(Console& console) {
    console.given->words.pop_front();
    const std::string word = console.given->words.empty() ? std::string(DEFAULT_GEN_LENGTH)
                                                          : console.given->words.front();
    if (!console.given->words.empty()) {
        console.given->words.pop_front();
    }
    const std::optional<Generated> generated = word == WORDS ? passphrase(console) : password_of_length(console, word);
    if (!generated) {
        return Step::Refused;
    }
    say(console, generated->strength);
    return deliver_secret(console, generated->password,
                          {.route = SecretRoute::Output,
                           .what = "The new password",
                           .question = "Show the new password on the screen?: ",
                           .not_shown = "The new password was not shown, and is gone"});
}

}  // namespace

Step run_gen(Console& console, OpenVault& vault) {
    // gen --print, from the arguments: made and given, filed nowhere.
    if (console.given != nullptr && !console.given->words.empty() && console.given->words.front() == PRINT) {
        return print_generated(console);
    }
    std::string problem;
    // The options were checked with the command line.
    const EntryOptions options = parse_entry_options(given_options(console), problem).value_or(EntryOptions{});
    const std::optional<std::string> key = ask_key_to_file(console, vault, "(Gen) Enter Login Key: ");
    if (!key) {
        return Step::Continue;
    }
    if (!options.empty() && !may_hold_fields(console, vault)) {
        return Step::Continue;
    }
    const std::optional<std::string> answer =
        read_word(console,
                  "(Gen) Password length (8 to 128, or " + WORDS + " [" + std::to_string(FEWEST_WORDS) + " to " +
                      std::to_string(MOST_WORDS) + "], Enter for " + std::string(DEFAULT_GEN_LENGTH) + "): ",
                  Asked::WordOrEnter);
    if (!answer) {
        return Step::Continue;
    }
    const std::optional<Generated> generated =
        *answer == WORDS ? passphrase(console) : password_of_length(console, *answer);
    if (!generated) {
        return Step::Refused;
    }
    // A password that no clipboard can take would be filed unseen, and
    // could replace one the user knows.
    const ClipboardFound found = console.system.find_clipboard(console.clipboard_choice);
    if (!found.result.ok()) {
        say(console, "No password was generated for <" + *key + ">, since no clipboard can take it: " +
                         found.result.problem);
        return Step::NotDoneHere;
    }
    // No password is read: all of standard input is the notes.
    Secret notes;
    if (options.notes_read && !read_notes(console, notes)) {
        return Step::Continue;
    }
    const Secret& password = generated->password;
    file_password(console, vault, *key, password,
                  [&options, &notes](EntryDetails& details) { apply_entry_options(details, options, notes); });
    say(console, "Password has been generated for: " + *key);
    say(console, generated->strength);
    say_fields_filed(console, options, notes, *key);
    // Stored first: when the copy fails all the same, get can copy it later.
    return deliver_secret(console, password, {.route = SecretRoute::Clipboard, .what = "Password <" + *key + ">"});
}

}  // namespace vardeko
