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
#include "platform/system.h"
#include "vault/vault_file.h"
#include "vault/secret.h"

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
};

// The words of a line typed at a word prompt, which the prompts after it
// take in turn before anything more is typed.
struct TypedAhead {
    std::deque<std::string> words;
    // Typed while nothing showed them: never to be shown.
    bool hidden = false;
    // Typed at the command prompt.
    bool command_line = false;
    // The words the prompts took from the line typed at the command prompt,
    // unless it was typed unseen: what Up recalls once the command is done
    // (words that were not taken, such as a password typed after a command,
    // are not kept).
    std::vector<std::string> command_words;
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
    // Where what was asked for goes (keys listed, a password shown): null
    // for `out`. A one-shot command writes it to standard output, and
    // everything else to `out`, the terminal's side.
    std::ostream* data = nullptr;
    // `data` is a screen: a password is shown only after a question.
    bool data_on_screen = false;
    // Null: passwords are typed at the terminal.
    PasswordLines* passwords = nullptr;
    // Null in the dialogue: prompts read what is typed.
    GivenWords* given = nullptr;
    // The keys Tab completes at a login-key prompt.
    const Database* completion_keys = nullptr;
    TypedAhead ahead{};
};

inline std::ostream& data_out(Console& console) {
    return console.data != nullptr ? *console.data : console.out;
}

// What `data_out` gets is read by a person, not a program: keys and
// passwords from the vault go there as visible_text shows them. Standard
// output taken by a pipe or a file gets their bytes as they are.
inline bool data_is_shown(const Console& console) {
    return console.data == nullptr || console.data_on_screen;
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

Console system_console(std::chrono::seconds clipboard_lifetime = CLIPBOARD_LIFETIME,
                       ClipboardChoice clipboard_choice = ClipboardChoice::Automatic);

// What this run knows of its vault, from start-up to exit.
struct OpenVault {
    // The vault file as the user names it.
    std::string path = DATABASE_FILE_NAME;
    // The start-up says which file it opens: it is not the usual one.
    bool announce_path = false;
    Secret master_password;
    Database database;
    // What this run changed since it last saved: it wins over another run's
    // save of the file until this run saves it.
    Changes changes;
    // The master password was reset since the last save, at this time.
    std::optional<FileTime> reset_at;
    // The file as this run last read or wrote it, and the master password it
    // was under then (empty while this run has never known the file).
    FileStamp known;
    Secret known_under;
    FileIdentity known_identity;
    // Opened after "Open it anyway?": the first save asks before it
    // replaces the file with what the password decrypted it to.
    bool opened_doubtful = false;
    // The key of the sealed format for the master password: the vault is
    // written sealed while it is set, in the legacy format otherwise.
    SealKey seal_key;
    // `unseal` was said: only then may a save write the legacy format over
    // a sealed file.
    bool unsealed_here = false;
    // The sealed file's identity and save count as this run last read or
    // wrote it; none while the file this run knows is not sealed.
    std::optional<SealedStamp> sealed_stamp;
    // seal or unseal was said since the last save.
    bool format_changed = false;
};

// A copy of a legacy file gives a short master password away whole.
void warn_of_short_master_password(Console& console, const OpenVault& vault);

// What a command leaves the loop to do next. The loop goes on after the
// last three as after Continue; a one-shot command turns them into its exit
// status.
enum class Step {
    Continue,
    Quit,
    NoTerminal,
    // The key named does not exist, or no key contains the text.
    NoSuchKey,
    // A word or password given cannot be used; the command said why.
    Refused,
    // Ctrl+C inside the command.
    Cancelled,
    // Ctrl+D at a password prompt inside the command: stopped with nothing
    // changed, as a question answered no.
    Ended,
    // What the command is for cannot be done on this system (no clipboard
    // took the password, the vault cannot be sealed here); the command
    // said why.
    NotDoneHere,
};

// Changes since the last save, the format chosen with seal or unseal among
// them.
bool has_unsaved_changes(const OpenVault& vault);

// Exit statuses.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_NO_SUCH_KEY = 1;
inline constexpr int EXIT_NO_TERMINAL = 2;
inline constexpr int EXIT_USAGE = 2;
inline constexpr int EXIT_VAULT_UNUSABLE = 3;
inline constexpr int EXIT_OUT_OF_MEMORY = 4;
// Read from --password-fd, which gives one try.
inline constexpr int EXIT_WRONG_PASSWORD = 5;
inline constexpr int EXIT_SAVE_FAILED = 6;
// A script must not take a password that reached no clipboard, or a vault
// that stayed unsealed, for done.
inline constexpr int EXIT_NOT_DONE_HERE = 7;
// As a shell reports a program ended by Ctrl+C.
inline constexpr int EXIT_CANCELLED = 130;

// Returns the process's exit status: 0 after "exit" or at the end of standard
// input, non-zero when passwords cannot be read or the vault cannot be opened.
int run_console(Console& console, OpenVault& vault);
// The program: its arguments (after its name) answered, or the dialogue on
// the system console.
int run_console(const std::vector<std::string>& arguments);

void print_menu(std::ostream& out);

// Lists the keys, one a line, never the passwords; `shown`: as visible_text
// shows them.
void print_keys(std::ostream& out, const Database& database, bool shown = true);

enum class WordEnd {
    Typed,
    // Ctrl+C.
    Cancelled,
    // Ctrl+D on an empty line: the user may go on typing.
    Ended,
    // Standard input is at its end, or the terminal is gone: for good.
    Closed,
};

struct Word {
    WordEnd end;
    std::string text;
    // Typed while nothing showed the keys: never to be printed.
    bool hidden = false;
};

// A one-shot command's arguments, which its prompts take in place of typed
// words; the questions after them are answered yes with --yes, and at the
// terminal otherwise.
struct GivenWords {
    std::deque<std::string> words;
    bool answer_yes = false;
    // A question was answered other than yes.
    bool declined = false;
    // How a question went unanswered, if one did: Typed while none did.
    WordEnd unanswered = WordEnd::Typed;
};

// What a prompt asks for: a command or a login key (Tab completes them),
// another word, or the answer to a question, which words typed before the
// question showed never give.
enum class Asked { Command, Key, Word, Answer };

// Prints the prompt and reads one whitespace-delimited word (a given one
// first, without the prompt).
Word read_word_or_end(Console& console, const std::string& prompt, Asked asked = Asked::Word);

// The same for the prompts inside a command, where anything but a typed
// word (nullopt) ends the command with nothing changed, and says so unless
// the prompt asked a question: its asker says what was left undone.
std::optional<std::string> read_word(Console& console, const std::string& prompt, Asked asked = Asked::Word);

inline std::optional<std::string> read_key_word(Console& console, const std::string& prompt) {
    return read_word(console, prompt, Asked::Key);
}

inline std::optional<std::string> read_answer(Console& console, const std::string& prompt) {
    return read_word(console, prompt, Asked::Answer);
}

// Says that a command ended at a prompt with nothing changed.
void say_ended(Console& console, WordEnd end);

// At a password prompt: the words still waiting from the line typed before
// are not taken by any later prompt.
void drop_typed_ahead(Console& console);

bool is_yes(const std::string& answer);

// Writes one message line and flushes it.
void say(Console& console, const std::string& line);

}  // namespace vardeko
