#pragma once

// The one reader of words typed at the terminal: keys to lines (the line
// editor), lines to words. Text typed while nothing showed it (keys that
// were waiting when a password entry ended) carries that mark from the key
// to the word; the editor refuses to echo or complete it, and recall
// refuses to keep it.

#include <deque>
#include <string>
#include <vector>

#include "console/line_editor.h"

namespace vardeko {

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

// What a word shows as when printed: nothing, when it was typed unseen.
inline std::string_view shown_text(const Word& word) {
    return word.hidden ? std::string_view() : std::string_view(word.text);
}

// The words of a line typed at a word prompt, which the prompts after it
// take in turn before anything more is typed.
struct TypedAhead {
    std::deque<Word> words;
    // The line they were typed on, as typed: `words` are its last words.
    Secret line;
    // The line was typed at the command prompt.
    bool command_line = false;
    // The words the prompts took from the command line: what Up recalls once
    // the command is done (words no prompt took, such as a password typed
    // after a command, are not kept).
    std::vector<Word> command_words;
};

// How a prompt takes its word.
struct WordPolicy {
    LineOptions options;
    // The line typed starts a command: the words its prompts take are
    // recalled later.
    bool command = false;
    // A question: only keys typed once it shows answer it; words typed
    // before it wait for the prompts after it.
    bool question = false;
    // Enter on an empty line gives an empty word.
    bool empty_allowed = false;
    // Splits the line into words: by blanks unless given.
    std::vector<std::string> (*split)(std::string_view line) = nullptr;
    // The word is the rest of the line typed before, as it was typed, for
    // `split` to take its one word from, rather than the line's next word:
    // a file name typed after its command takes its blanks along.
    bool rest_of_line = false;
};

// The next word for `prompt`: from the line typed before (shown after the
// prompt on a line of its own, as if typed there), or from a line edited now.
Word next_typed_word(LineEditor& editor, TypedAhead& ahead, std::ostream& out, const std::string& prompt,
                     const WordPolicy& policy);

// After a command: its words are remembered for Up, unless any was typed
// unseen; the words no prompt took are dropped, and what to say of them is
// returned (empty: nothing to say).
std::string finish_typed_line(LineEditor& editor, TypedAhead& ahead);

std::vector<std::string> split_words(std::string_view line);

std::string join_words(const std::vector<std::string>& words);

}  // namespace vardeko
