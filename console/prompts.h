#pragma once

#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"

namespace vardeko {

// A one-shot command's arguments, which its prompts take in place of typed
// words; the questions after them are answered yes with --yes, and at the
// terminal otherwise.
struct GivenWords {
    std::deque<std::string> words;
    // The options the command takes (--json, --username U), each with its
    // value, taken out of the words, in the order given.
    std::vector<std::string> options;
    bool answer_yes = false;
    // A question was answered other than yes.
    bool declined = false;
    // What the command was asked for is so already: nothing to change.
    bool already_so = false;
    // How a question went unanswered, if one did: Typed while none did.
    WordEnd unanswered = WordEnd::Typed;
};

// The options a one-shot command was given (GivenWords::options); none in
// the dialogue.
std::span<const std::string> given_options(const Console& console);

// Whether a one-shot command was given the option `name` (--json).
bool option_given(const Console& console, std::string_view name);

// What a prompt asks for: a command or a login key (Tab completes them),
// another word, a word or Enter alone for a default (an empty word), a file
// name (typed as a shell takes it: see file_names.h), the answer to a
// question, which words typed before the question showed never give, or a
// whole line, spaces and all, or an empty one (a field's value).
enum class Asked { Command, Key, Word, WordOrEnter, File, Answer, Line };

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

// A word that may follow a command's last prompt and has no prompt of its
// own (`get KEY FIELD`): the next argument of a one-shot command, or the
// next word typed on the command's line at the terminal; nullopt when
// there is none. A word typed unseen is never taken.
std::optional<std::string> word_typed_after(Console& console);

// A one-shot command was asked for what is so already: nothing changed,
// and it went through. Nothing to note in the dialogue.
void note_already_so(Console& console);

// Says that a command ended at a prompt with nothing changed.
void say_ended(Console& console, WordEnd end);

// At a password prompt: the words still waiting from the line typed before
// are not taken by any later prompt.
void drop_typed_ahead(Console& console);

bool is_yes(const std::string& answer);

// Writes one message line and flushes it.
void say(Console& console, const std::string& line);

// After a command typed at the terminal: its line is recalled by Up, and
// words of it that no prompt took are said, not left for the next command.
void finish_command_line(Console& console);

}  // namespace vardeko
