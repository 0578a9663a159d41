#include "console/commands/shared.h"

#include "console/password.h"

namespace vardeko {

std::optional<std::string> ask_stored_key(Console& console, const OpenVault& vault, const std::string& prompt,
                                          Step& ended) {
    std::optional<std::string> key = read_key_word(console, prompt);
    ended = Step::Continue;
    if (key && !vault.table.entries().contains(*key)) {
        say(console, "Key <" + *key + "> does not exist");
        ended = Step::NoSuchKey;
        key.reset();
    }
    return key;
}

std::string counted(std::size_t count, const std::string& one, const std::string& many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

bool may_hold_separators(const OpenVault& vault) {
    // The sealed format stores each key and password with its length; the
    // legacy one joins "key,password" records with ':'.
    return !vault.seal_key.empty();
}

bool may_file_under(Console& console, const OpenVault& vault, const std::string& key) {
    if (!may_hold_separators(vault) && holds_separator(key)) {
        say(console, "A login key cannot contain ':' or ','");
        return false;
    }
    if (vault.table.entries().contains(key)) {
        const std::optional<std::string> answer =
            read_answer(console, "Key <" + key + "> already exists, do you want to reset?: ");
        if (!answer || !is_yes(*answer)) {
            say(console, "Key <" + key + "> keeps its password");
            return false;
        }
    }
    return true;
}

std::optional<std::string> ask_key_to_file(Console& console, const OpenVault& vault, const std::string& prompt) {
    std::optional<std::string> key = read_key_word(console, prompt);
    if (!key || !may_file_under(console, vault, *key)) {
        return std::nullopt;
    }
    return key;
}

bool copy_value(Console& console, const std::string& what, std::string_view password) {
    return copy_value(console, what, password, what + " copied to clipboard");
}

bool copy_value(Console& console, const std::string& what, std::string_view password, const std::string& copied) {
    const ClipboardFound found = console.system.find_clipboard(console.clipboard_choice);
    const Result result = found.result.ok() ? console.system.copy_to_clipboard(password, found.kind) : found.result;
    if (!result.ok()) {
        say(console, what + " was not copied: " + result.problem);
        return false;
    }
    if (console.lock_after.count() > 0) {
        console.copied = password;
    }
    if (found.kind == ClipboardKind::Terminal) {
        // The terminal never answers: whether it took the password is for the
        // user to see.
        say(console, what + " sent to the terminal's clipboard (OSC 52); the terminal must allow it");
    } else {
        say(console, copied);
    }
    const Result clearing = console.system.clear_clipboard_later(password, console.clipboard_lifetime);
    if (clearing.ok()) {
        const auto seconds = console.clipboard_lifetime.count();
        say(console, "The clipboard will be cleared in " + std::to_string(seconds) +
                         (seconds == 1 ? " second" : " seconds"));
    } else {
        say(console, "The clipboard will not be cleared: " + clearing.problem);
    }
    return true;
}

bool copy_password(Console& console, const std::string& key, std::string_view password) {
    return copy_value(console, "Password <" + key + ">", password);
}

}  // namespace vardeko
