#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system.h"
#include "platform/secret.h"

namespace vardeko {

// The terminal's keys in the order they were typed, for every prompt. Keys
// that were waiting when a password entry ended were typed while nothing
// showed them; they keep that mark, so that no later prompt or message
// shows them either.
class TypedKeys {
public:
    struct Key {
        int code;
        // Typed while the terminal showed no keys.
        bool hidden;
    };

    explicit TypedKeys(System& system) : system_(system) {}

    Key next();
    bool waiting() const;
    // Takes every key that is waiting now, marked as typed unseen.
    void hide_waiting() { set_aside_waiting(true); }
    // Takes every key that is waiting now and keeps it for later prompts:
    // until fresh_only(false), next() gives only keys typed from now on.
    void hold_back_waiting() { set_aside_waiting(false); }
    void fresh_only(bool fresh) { fresh_only_ = fresh; }
    // From now on, once `limit` passes (on the system's clock) with no key
    // typed, next() runs `locked` and gives what it returns: KEY_RESUMED
    // when the prompt that waited is to be drawn again, KEY_NONE (then for
    // good) when the user left there. Its own keys are not watched.
    void lock_when_idle(std::chrono::seconds limit, std::function<int()> locked);

private:
    System& system_;
    int read_system_key();

    std::chrono::seconds idle_limit_{0};
    std::function<int()> locked_;
    FileTime last_key_{};
    bool locking_ = false;
    bool left_ = false;

    void set_aside_waiting(bool hidden);
    std::deque<Key> set_aside_;
    bool fresh_only_ = false;
};

// How an edited line ended.
enum class LineEnd {
    Enter,
    // Ctrl+C.
    Cancel,
    // Ctrl+D (Ctrl+Z on Windows) on an empty line.
    End,
    // The terminal is gone.
    Gone,
};

struct EditedLine {
    LineEnd end = LineEnd::Enter;
    Secret text;
    // Echoed lines: some of its keys were typed while no prompt showed
    // them; they were not echoed, and must not be shown later.
    bool hidden = false;
    // Masked lines: keys that the line's PasswordKeys do not take were
    // typed, and left out.
    bool left_out = false;
};

// What Tab offers for the word before the cursor.
struct Completion {
    // What every candidate begins with.
    std::string common;
    // The candidates, in order; at most COMPLETION_LIST_LIMIT of them.
    std::vector<std::string> candidates;
    // How many there are in all.
    std::size_t count = 0;
    // A single candidate ends the word, and a blank follows it; a
    // directory's name does not, its files' names go on from it.
    bool ends_word = true;
};

// More candidates than this are counted, not listed.
inline constexpr std::size_t COMPLETION_LIST_LIMIT = 100;

// The candidates for `word`, given the line before it.
using Completer = std::function<Completion(std::string_view before, std::string_view word)>;

// What a masked line takes as characters of a password.
enum class PasswordKeys {
    // The legacy format's rule: printable ASCII, a character a byte.
    PrintableAscii,
    // Any printable character whose UTF-8 bytes come whole and well formed.
    Utf8,
};

struct LineOptions {
    // One '*' a character instead of the keys, and only what
    // `password_keys` allows taken.
    bool masked = false;
    PasswordKeys password_keys = PasswordKeys::PrintableAscii;
    // Tab completes the last word with it; none: Tab separates words.
    Completer complete;
    // Up and Down recall the lines remembered.
    bool recall = false;
};

// Edits one line at a prompt, on a terminal whose own echo is off: keys
// are echoed (or masked) here, so that keys typed ahead never show before
// their prompt. The keys move and edit anywhere in the line, as a shell's
// do. Every change to the screen goes out in one write, and a paste's keys
// are taken before the line is drawn again; a bracketed paste is one edit,
// whose line ends end nothing.
class LineEditor {
public:
    LineEditor(TypedKeys& keys, std::ostream& out, System& system) : keys_(keys), out_(out), system_(system) {}

    // Prints the prompt and edits a line after it until Enter, Ctrl+C,
    // Ctrl+D on an empty line or the terminal's end; the cursor is left at
    // the start of the next line.
    EditedLine edit(const std::string& prompt, const LineOptions& options = {});

    // A line Up recalls from now on, unless it was typed unseen (`hidden`):
    // what never showed must not show when recalled. Only words go here: the
    // lines stay in memory for the run and are never written anywhere.
    void remember(std::string line, bool hidden);

    TypedKeys& keys() { return keys_; }

private:
    TypedKeys& keys_;
    std::ostream& out_;
    System& system_;
    std::vector<std::string> history_;
};

// Adds a key to a password as a masked line takes it: printable ASCII goes
// in; a byte of another alphabet cannot be stored, and `left_out` records
// that it was typed; any other key is not text. Passwords read from a
// descriptor go by the same rule.
void add_password_key(Secret& password, int code, bool& left_out);

// The same for PasswordKeys::Utf8: the bytes of a character wait in
// `partial` until its last one makes it whole, and then go into `password`
// together. A byte that cannot continue or start a character (a lone
// continuation byte, an overlong form, a surrogate, beyond U+10FFFF) and
// a C1 control are left out and recorded; a C0 control is not text.
void add_utf8_password_key(Secret& password, Secret& partial, int code, bool& left_out);

// A character cut short (by a key that is not one of its bytes, or the
// line's end) is left out, and recorded.
void drop_partial_character(Secret& partial, bool& left_out);

// A longest common beginning of `candidates`.
std::string common_beginning(const std::vector<std::string>& candidates);

}  // namespace vardeko
