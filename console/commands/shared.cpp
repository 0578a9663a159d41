/*
 * Asks the key questions that several commands share and turns the reply into a key or nothing. A
 * command on a stored entry goes through ask_stored_key, which also hands back the step to end
 * with. One that files a password goes through ask_key_to_file, where may_file_under can refuse
 * the key or question it. The vault is only read here, so a refusal leaves it unchanged.
 */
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

// Only 1 takes the singular, so 0 gives "0 entries".
std::string counted(std::size_t count, const std::string& one, const std::string& many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

bool may_hold_separators(const OpenVault& vault) {
    // The sealed format stores each key and password with its length; the
    // legacy one joins "key,password" records with ':'.
    return writes_sealed(vault);
}

bool may_file_under(Console& console, const OpenVault& vault, const std::string& key) {
    if (!may_hold_separators(vault) && holds_separator(key)) {
        say(console, "A login key cannot contain ':' or ','");
        return false;
    }
    if (vault.table.entries().contains(key)) {
        const std::optional<std::string> answer =
            read_answer(console, "Key <" + key + "> already exists, do you want to reset?: ");
        // No answer counts as a no: a stored password is given up only on an explicit yes.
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

}  // namespace vardeko
