#include "console/commands/gen.h"

#include "console/commands/commands.h"
#include "console/commands/fields.h"
#include "console/commands/shared.h"

#include <algorithm>
#include <charconv>

#include "crypto/crypto.h"

namespace vardeko {

namespace {

const int SHORTEST = 8;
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

}  // namespace

std::optional<GenRequest> gen_request(const std::string& word) {
    const bool letters_and_digits = !word.empty() && word.back() == 'a';
    const std::string_view digits(word.data(), word.size() - (letters_and_digits ? 1 : 0));
    int length = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || length < SHORTEST ||
        length > LONGEST) {
        return std::nullopt;
    }
    return GenRequest{static_cast<std::size_t>(length), letters_and_digits ? LETTERS_AND_DIGITS : ALL_SYMBOLS};
}

void append_symbols(Secret& password, std::string_view bytes, std::size_t length, std::string_view alphabet) {
    const unsigned limit = 256 - 256 % static_cast<unsigned>(alphabet.size());
    for (const char byte : bytes) {
        const unsigned value = static_cast<unsigned char>(byte);
        if (value < limit && password.size() < length) {
            password += alphabet[value % alphabet.size()];
        }
    }
}

Secret random_password(std::size_t length, std::string_view alphabet) {
    Secret password;
    password.reserve(std::max(length, SECRET_RESERVE));
    Secret bytes(64, '\0');
    while (password.size() < length) {
        crypto::random_bytes(bytes.data(), bytes.size());
        append_symbols(password, bytes, length, alphabet);
    }
    return password;
}

Step run_gen(Console& console, OpenVault& vault) {
    const std::optional<std::string> key = ask_key_to_file(console, vault, "(Gen) Enter Login Key: ");
    if (!key) {
        return Step::Continue;
    }
    const std::optional<std::string> answer = read_word(
        console, "(Gen) Password length (8 to 128, Enter for " + std::string(DEFAULT_GEN_LENGTH) + "): ",
        Asked::WordOrEnter);
    if (!answer) {
        return Step::Continue;
    }
    const std::optional<GenRequest> request = gen_request(answer->empty() ? DEFAULT_GEN_LENGTH : *answer);
    if (!request) {
        say(console, "The length must be a number from 8 to 128, followed by a for letters and digits only");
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
    const Secret password = random_password(request->length, request->alphabet);
    file_password(console, vault, *key, password);
    say(console, "Password has been generated for: " + *key);
    // Stored first: when the copy fails all the same, get can copy it later.
    return copy_password(console, *key, password) ? Step::Continue : Step::NotDoneHere;
}

}  // namespace vardeko
