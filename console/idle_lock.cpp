#include "console/idle_lock.h"

#include "console/outcome.h"
#include "console/password.h"
#include "console/prompts.h"
#include "crypto/crypto.h"

namespace vardeko {

namespace {

bool is_master_password(const Secret& typed, const Secret& master) {
    return typed.size() == master.size() &&
           crypto::equal_in_constant_time(reinterpret_cast<const unsigned char*>(typed.data()),
                                          reinterpret_cast<const unsigned char*>(master.data()), typed.size());
}

// The forms of a password that the start-up takes: the master password
// itself, and for a sealed vault that an older build made without the
// characters outside ASCII, the password typed with them.
bool opens_vault(const Secret& typed, const OpenVault& vault) {
    return is_master_password(typed, vault.master_password) ||
           (!vault.seal_key.empty() && !is_printable_ascii(typed) &&
            is_master_password(printable_ascii_part(typed), vault.master_password));
}

}  // namespace

int lock_dialogue(Console& console, const OpenVault& vault, std::optional<int>& left_with) {
    // The cursor home, the screen erased, and what scrolled off it: a
    // password shown, the keys listed.
    if (console.system.screen_shape().escape_sequences) {
        console.out << "\x1b[H\x1b[2J\x1b[3J" << std::flush;
    } else {
        console.out << std::flush;
        console.system.clear_screen();
    }
    if (!console.copied.empty()) {
        console.system.clear_clipboard_later(console.copied, std::chrono::seconds(0));
        console.copied = Secret();
    }
    bool warned = false;
    int wrong_passwords = 0;
    for (;;) {
        const PasswordEntry entry =
            enter_password_at(console, LOCKED_PROMPT, password_keys_for(!vault.seal_key.empty()));
        if (entry.end == EntryEnd::Typed) {
            if (opens_vault(entry.password, vault)) {
                return KEY_RESUMED;
            }
            say(console, "Invalid password...");
            console.system.sleep_seconds(++wrong_passwords);
            continue;
        }
        const int status = entry.end == EntryEnd::Cancelled ? EXIT_CANCELLED : EXIT_OK;
        if (entry.end == EntryEnd::NoTerminal || !has_unsaved_changes(vault) || warned) {
            left_with = status;
            return KEY_NONE;
        }
        say(console, "There are unsaved changes: save keeps them, exit leaves without them");
        warned = true;
    }
}

}  // namespace vardeko
