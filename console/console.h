#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "console/line_editor.h"
#include "console/typed_words.h"
#include "platform/system.h"
#include "vault/database.h"
#include "platform/secret.h"

namespace vardeko {

struct GivenWords;

// Passwords read a line each from a file descriptor (the line end is not
// part of them) instead of typed at the terminal.
struct PasswordLines {
    // The descriptor's next byte, or -1 at its end.
    std::function<int()> next_byte;
    // As messages name it: "file descriptor 3", "standard input".
    std::string name;
    // One new password is all the input holds: an empty line, or more
    // after the line, is refused, since a script that gives it has gone
    // wrong (a variable left unset, a command that printed more).
    bool only_line = false;
    // The lines after the new password's are the entry's notes (set
    // --notes -), which the command reads next: what follows the password
    // is meant, not a script gone wrong.
    bool notes_follow = false;
};

// How this run meets its user. Commands ask this, never which streams or
// sources happen to be set: where what was asked for goes, whether a secret
// is asked about first, and whether the dialogue's own questions come.
enum class RunMode {
    // The menu and its prompts: everything goes to `out`, which a person
    // reads.
    Dialogue,
    // One command from the arguments, its standard output a terminal: what
    // was asked for goes there as a person reads it, a secret only after a
    // question.
    OneShotAtTerminal,
    // One command from the arguments, its standard output a pipe or a file:
    // what was asked for goes there byte for byte, without a question.
    OneShotPiped,
};

// Everything the dialogue touches outside its own memory: its streams and
// the operating system. The system console uses standard input and output
// and the real system; tests put their own in.
struct Console {
    std::istream& in;
    std::ostream& out;
    System& system;
    // Every prompt at the terminal is edited here, the password entry's
    // included, over the terminal's keys in the order typed.
    LineEditor& editor;
    std::chrono::seconds clipboard_lifetime;
    // Standard input is the terminal: words are typed at `editor` too (and
    // the keyboard is held for the whole run); otherwise they are read
    // from `in`.
    bool words_typed = false;
    // Where get and gen put a password: --clipboard.
    ClipboardChoice clipboard_choice = ClipboardChoice::Automatic;
    // Set once, by run_as_one_shot, before the command runs.
    RunMode mode = RunMode::Dialogue;
    // A one-shot run's standard output, where what was asked for goes (keys
    // listed, a password shown); everything else goes to `out`, the
    // terminal's side. Read through data_out.
    std::ostream* one_shot_output = nullptr;
    // Null: passwords are typed at the terminal.
    PasswordLines* passwords = nullptr;
    // --other-password-fd: the password of another file (a KeePass
    // database, a copy of the vault) is read here; null: typed.
    PasswordLines* other_passwords = nullptr;
    // --key-file: a KeePass database's key file; empty for none.
    std::string key_file{};
    // A one-shot command's arguments, while the command runs (not its
    // save): its prompts take them instead of what is typed. Null
    // otherwise.
    GivenWords* given = nullptr;
    // The keys Tab completes at a login-key prompt.
    const Database* completion_keys = nullptr;
    // --lock-after: the dialogue locks after this long with no key typed;
    // 0: never.
    std::chrono::seconds lock_after{0};
    // What the last copy put on the clipboard, while the dialogue may lock:
    // the lock takes it away again.
    Secret copied{};
    // A word was read last from `in`: the rest of its line is still there.
    bool line_open = false;
    TypedAhead ahead{};
};

// The run is one command from the arguments, what it was asked for going
// to `output` (standard output), a terminal or not.
inline void run_as_one_shot(Console& console, std::ostream& output, bool output_is_terminal) {
    console.mode = output_is_terminal ? RunMode::OneShotAtTerminal : RunMode::OneShotPiped;
    console.one_shot_output = &output;
}

inline bool in_dialogue(const Console& console) {
    return console.mode == RunMode::Dialogue;
}

// Where what was asked for goes: the dialogue's screen, or a one-shot
// command's standard output.
inline std::ostream& data_out(Console& console) {
    return in_dialogue(console) ? console.out : *console.one_shot_output;
}

// What `data_out` gets is read by a person, not a program: keys and
// passwords from the vault go there as visible_text shows them. Standard
// output taken by a pipe or a file gets their bytes as they are.
inline bool data_is_shown(const Console& console) {
    return console.mode != RunMode::OneShotPiped;
}

// Keeps the keyboard unechoed for its lifetime. Holds nest (the system
// counts them): the terminal is restored when the outermost one ends.
class KeyboardHold {
public:
    explicit KeyboardHold(Console& console) : system_(console.system), held_(system_.open_keyboard()) {}
    ~KeyboardHold() { system_.close_keyboard(); }
    KeyboardHold(const KeyboardHold&) = delete;
    KeyboardHold& operator=(const KeyboardHold&) = delete;

    // False when there is no terminal.
    bool held() const { return held_; }

private:
    System& system_;
    bool held_;
};

// How long a copied password stays on the clipboard unless the user says
// otherwise.
inline constexpr std::chrono::seconds CLIPBOARD_LIFETIME{45};


}  // namespace vardeko
