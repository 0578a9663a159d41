/*
 * Takes passwords from the terminal or from lines of input, and tries them on vault files.
 * read_password picks the source: with console.passwords set, read_line takes one line and has no
 * second try; otherwise the keyboard is held while enter_and_verify calls enter_once until an
 * entry stands. Both give a PasswordEntry whose end has to be looked at before its password is
 * used, and step_after turns an end other than Typed into the command's outcome. ask_file_password
 * joins this to open_with_typed_password, asking until a password opens the file or the user backs
 * out.
 */
#include "console/password.h"

#include <algorithm>
#include <iterator>

#include "console/prompts.h"
#include "vault/legacy_format.h"

namespace vardeko {

namespace {

const std::string PROMPT = "Enter password: ";
// Defined before the two messages built from it, since constants in one file are initialised in
// order. read_line cuts this exact ending off a refusal, so a rule's message that invites another
// entry should end with the same words.
const std::string ENTER_ANOTHER = ", enter another";
const std::string ONLY_ASCII =
    "A password can only hold printable ASCII characters (no letters of other alphabets)" + ENTER_ANOTHER;
const std::string ONLY_UTF8 =
    "A password can only hold printable characters sent as UTF-8 (no control characters, no bytes of another "
    "encoding)" + ENTER_ANOTHER;

const std::string& left_out_refusal(PasswordKeys keys) {
    return keys == PasswordKeys::Utf8 ? ONLY_UTF8 : ONLY_ASCII;
}

// The text comes back however the line ended, so callers test the end first. Keys left out are
// only flagged here; whether they matter is the caller's decision.
PasswordEntry enter_once(Console& console, PasswordKeys keys, const std::string& prompt = PROMPT) {
    LineOptions masked;
    masked.masked = true;
    masked.password_keys = keys;
    EditedLine line = console.editor.edit(prompt, masked);
    PasswordEntry entry{EntryEnd::Typed, std::move(line.text), line.left_out};
    switch (line.end) {
    case LineEnd::Enter:
        break;
    case LineEnd::Cancel:
        entry.end = EntryEnd::Cancelled;
        break;
    case LineEnd::End:
        entry.end = EntryEnd::Ended;
        break;
    case LineEnd::Gone:
        entry.end = EntryEnd::NoTerminal;
        break;
    }
    return entry;
}

PasswordEntry enter_and_verify(Console& console, bool verify, PasswordKeys keys, const PasswordRule& rule) {
    for (;;) {
        PasswordEntry first = enter_once(console, keys);
        // Without verify the first entry is returned as it is: neither the left-out keys nor the
        // rule can refuse it.
        if (first.end != EntryEnd::Typed || !verify) {
            return first;
        }
        // Left out silently, they would make the user believe one password
        // is stored while another is. At unlock they stay left out: master
        // passwords made that way before must keep opening their vaults.
        if (first.left_out_keys) {
            say(console, left_out_refusal(keys));
            continue;
        }
        if (rule) {
            if (const std::optional<std::string> refusal = rule(first.password)) {
                say(console, *refusal);
                continue;
            }
        }
        say(console, "For verification, please re-enter the password");
        // Only the second entry is asked for again here. With a limit of 3, the third mismatch
        // shows "Attempt 3/3", leaves this loop, and the outer one starts over with a new first
        // entry.
        for (int attempts = 0; attempts < MAX_VERIFY_ATTEMPTS;) {
            PasswordEntry second = enter_once(console, keys);
            if (second.end != EntryEnd::Typed) {
                return second;
            }
            // Equal text is not enough: after a first "abc", typing "abcé" where only ASCII is
            // taken also leaves "abc", but the flag shows that something else was typed.
            if (!second.left_out_keys && second.password == first.password) {
                return first;
            }
            say(console, second.left_out_keys ? left_out_refusal(keys)
                                              : "First password does not match second password, try again");
            ++attempts;
            say(console, "Attempt " + std::to_string(attempts) + "/" + std::to_string(MAX_VERIFY_ATTEMPTS));
        }
        say(console, "Failed to enter password correctly twice, enter a new password");
    }
}

// The line's bytes as keys typed: what `keys` does not take is left out,
// and a new password that held any is refused, as at the terminal.
PasswordEntry read_line(Console& console, bool verify, PasswordKeys keys, const PasswordRule& rule) {
    PasswordLines& lines = *console.passwords;
    PasswordEntry entry{EntryEnd::Typed, Secret(), false};
    entry.password.reserve(SECRET_RESERVE);
    int byte = lines.next_byte();
    // Input that is already at its end is refused even without verify, while an empty line goes on
    // as an empty password.
    if (byte < 0) {
        say(console, "No password could be read from " + lines.name);
        entry.end = EntryEnd::Refused;
        return entry;
    }
    // Holds the bytes of a UTF-8 character whose last byte has not come yet; it stays empty when
    // only ASCII is taken.
    Secret partial;
    for (; byte >= 0 && byte != '\n'; byte = lines.next_byte()) {
        if (keys == PasswordKeys::Utf8) {
            add_utf8_password_key(entry.password, partial, byte, entry.left_out_keys);
        } else {
            add_password_key(entry.password, byte, entry.left_out_keys);
        }
    }
    // The line may stop in the middle of a character, so what is still waiting has to be settled
    // before the flag is read below.
    drop_partial_character(partial, entry.left_out_keys);
    if (!verify) {
        return entry;
    }
    std::optional<std::string> refusal =
        entry.left_out_keys ? left_out_refusal(keys) : std::optional<std::string>();
    if (!refusal && lines.only_line) {
        if (entry.password.empty()) {
            // Looking for more input uses up a byte, so it is done only after a line end, and not
            // when notes may follow. "abc" and a line end pass; any byte after that is refused.
            refusal = "A new password cannot be an empty line";
        } else if (byte == '\n' && !lines.notes_follow && lines.next_byte() >= 0) {
            refusal = "A new password is one line, but more followed it";
        }
    }
    if (!refusal && rule) {
        refusal = rule(entry.password);
    }
    if (refusal) {
        // Nothing can be entered instead.
        if (refusal->ends_with(ENTER_ANOTHER)) {
            refusal->resize(refusal->size() - ENTER_ANOTHER.size());
        }
        say(console, *refusal + " (read from " + lines.name + ")");
        entry.password.clear();
        entry.end = EntryEnd::Refused;
    }
    return entry;
}

}  // namespace

std::optional<std::string> refuse_master_password(const Secret& password) {
    if (password.empty()) {
        return "The master password cannot be empty, enter another";
    }
    return std::nullopt;
}

std::optional<std::string> refuse_stored_password(const Secret& password) {
    if (holds_separator(password)) {
        return "A password cannot contain ':' or ',', enter another";
    }
    return std::nullopt;
}

Step step_after(Console& console, EntryEnd end) {
    switch (end) {
    case EntryEnd::Cancelled:
        say_ended(console, WordEnd::Cancelled);
        return Step::Cancelled;
    case EntryEnd::Ended:
        say_ended(console, WordEnd::Ended);
        return Step::Ended;
    // Nothing is said here, because read_line has already given its reason.
    case EntryEnd::Refused:
        return Step::Refused;
    // Typed would come out as NoTerminal, so callers rule it out before calling.
    case EntryEnd::Typed:
    case EntryEnd::NoTerminal:
        break;
    }
    return Step::NoTerminal;
}

PasswordKeys password_keys_for(bool sealed) {
    return sealed ? PasswordKeys::Utf8 : PasswordKeys::PrintableAscii;
}

bool is_printable_ascii(std::string_view password) {
    // A byte of 0x80 or more fails whether char is signed (it is negative, below 0x20) or unsigned
    // (it is above 0x7e). An empty password passes.
    return std::all_of(password.begin(), password.end(), [](char byte) { return byte >= 0x20 && byte <= 0x7e; });
}

Secret printable_ascii_part(const Secret& password) {
    Secret part;
    part.reserve(SECRET_RESERVE);
    std::copy_if(password.begin(), password.end(), std::back_inserter(part),
                 [](char byte) { return byte >= 0x20 && byte <= 0x7e; });
    return part;
}

Opened open_with_typed_password(Secret& password, VaultFile& file, Database& database, SealKey& key,
                                SealedStamp* stamp) {
    const Opened opened = open_vault(password, file, database, key, stamp);
    // A retry makes sense only for a sealed file and a password that loses something by it:
    // "pässword" is tried again as "pssword", while "password" would only repeat the same attempt.
    if (opened.result != LoadResult::WrongPassword || !is_sealed(file.contents) || is_printable_ascii(password)) {
        return opened;
    }
    Secret older = printable_ascii_part(password);
    const Opened retried = open_vault(older, file, database, key, stamp);
    // When both fail, the first result is returned, so that the caller hears about the password as
    // typed, and `password` keeps its text.
    if (retried.result == LoadResult::WrongPassword) {
        return opened;
    }
    password = std::move(older);
    return retried;
}

PasswordEntry read_password(Console& console, bool verify, PasswordKeys keys, const PasswordRule& rule) {
    if (console.passwords != nullptr) {
        return read_line(console, verify, keys, rule);
    }
    drop_typed_ahead(console);
    // The terminal stays unechoed from the first key to the last, so nothing
    // typed between the two entries shows in the clear.
    const KeyboardHold hold(console);
    if (!hold.held()) {
        return {EntryEnd::NoTerminal, Secret()};
    }
    PasswordEntry entry = enter_and_verify(console, verify, keys, rule);
    // Whatever was typed after the entry ended has not been shown: the
    // word prompts that take it must not show it either.
    if (entry.end != EntryEnd::NoTerminal) {
        console.editor.keys().hide_waiting();
    }
    return entry;
}

// Does not look at console.passwords, so this entry comes from the keyboard even when other
// passwords are read from a descriptor. Left-out keys are reported only in the entry's flag.
PasswordEntry enter_password_at(Console& console, const std::string& prompt, PasswordKeys keys) {
    drop_typed_ahead(console);
    const KeyboardHold hold(console);
    if (!hold.held()) {
        return {EntryEnd::NoTerminal, Secret()};
    }
    PasswordEntry entry = enter_once(console, keys, prompt);
    if (entry.end != EntryEnd::NoTerminal) {
        console.editor.keys().hide_waiting();
    }
    return entry;
}

void explain_record_refusal(Console& console, const VaultFile& file, const Opened& opened, bool& told) {
    if (told || opened.result != LoadResult::WrongPassword || !opened.record_refused) {
        return;
    }
    say(console, "The check record " + check_record_path(file.path) +
                     " refused this password, which opens the start of the vault; if the record was changed, "
                     "remove it to be asked instead");
    told = true;
}

PasswordEntry ask_file_password(Console& console, const VaultFile& file, Database& database) {
    int wrong_passwords = 0;
    bool told_of_record = false;
    for (;;) {
        // With console.passwords set, each round takes the next line; once the input runs out, the
        // entry ends as Refused and so does the loop.
        PasswordEntry entry = read_password(console, false, password_keys_for(is_sealed(file.contents)));
        // No master password is empty: Enter alone is the way out.
        if (entry.end != EntryEnd::Typed || entry.password.empty()) {
            return entry;
        }
        // Each try works on its own table, key and copy of the file, so a failed one leaves
        // nothing behind for the next, and `database` changes only on success.
        Database probe;
        SealKey key;
        VaultFile copy = file;
        const Opened opened = open_with_typed_password(entry.password, copy, probe, key);
        if (opened.result == LoadResult::Loaded) {
            database = std::move(probe);
            // The password returned is the one that opened the file, which may be the shortened
            // form of what was typed.
            return entry;
        }
        say(console, "Invalid password...");
        explain_record_refusal(console, file, opened, told_of_record);
        ++wrong_passwords;
        // The wait grows with each wrong password: 1 second, then 2, then 3, with no limit on the
        // number of tries.
        console.system.sleep_seconds(wrong_passwords);
    }
}

}  // namespace vardeko
