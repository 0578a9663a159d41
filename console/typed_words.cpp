/*
 * Turns edited lines into words for the prompts and keeps what is left over for the prompts that
 * follow. next_typed_word first serves words waiting in TypedAhead, and edits a new line only when
 * there are none or when the prompt is a question. The words that prompts take from a command line
 * collect in command_words. finish_typed_line then hands those to the editor's recall, so it
 * belongs after the command's last prompt.
 */
#include "console/typed_words.h"

#include <algorithm>
#include <ostream>

namespace vardeko {

std::vector<std::string> split_words(std::string_view line) {
    std::vector<std::string> words;
    std::size_t at = 0;
    for (;;) {
        at = line.find_first_not_of(" \t", at);
        if (at == std::string_view::npos) {
            return words;
        }
        // The last word has no blank after it: find_first_of gives npos, which min turns into the
        // line's size.
        const std::size_t end = std::min(line.find_first_of(" \t", at), line.size());
        words.emplace_back(line.substr(at, end - at));
        at = end;
    }
}

std::string join_words(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) {
        line += line.empty() ? "" : " ";
        line += word;
    }
    return line;
}

namespace {

bool is_blank(char byte) {
    return byte == ' ' || byte == '\t';
}

// Where the last `count` words of `line` (split by blanks) begin.
std::size_t start_of_last_words(std::string_view line, std::size_t count) {
    // Walks back from the end, passing the blanks after a word and then the word itself. For "open
    // my file.txt" and a count of 2 it stops at 5, where "my" begins. A count beyond the line's
    // words ends at 0.
    std::size_t at = line.size();
    for (; count > 0; --count) {
        while (at > 0 && is_blank(line[at - 1])) {
            --at;
        }
        while (at > 0 && !is_blank(line[at - 1])) {
            --at;
        }
    }
    return at;
}

// The words still waiting, taken as one: the rest of their line.
Word rest_of_line(TypedAhead& ahead, const WordPolicy& policy) {
    const std::string rest(std::string_view(ahead.line).substr(start_of_last_words(ahead.line, ahead.words.size())));
    // Read before the words are cleared. One flag does for the whole rest, as words from one line
    // share its mark.
    const bool hidden = ahead.words.front().hidden;
    ahead.words.clear();
    if (ahead.command_line) {
        // Recalled as typed.
        ahead.command_words.push_back({WordEnd::Typed, rest, hidden});
    }
    const std::vector<std::string> words = policy.split(rest);
    // Only the first word that the split gives is used; a rest that splits into nothing becomes an
    // empty typed word.
    return {WordEnd::Typed, words.empty() ? std::string() : words.front(), hidden};
}

Word next_waiting_word(TypedAhead& ahead) {
    Word word = std::move(ahead.words.front());
    ahead.words.pop_front();
    if (ahead.command_line) {
        // Recorded as a copy, since the caller gets the word too. The line's first word is not
        // recorded here: next_typed_word did that when the line was typed.
        ahead.command_words.push_back(word);
    }
    return word;
}

}  // namespace

Word next_typed_word(LineEditor& editor, TypedAhead& ahead, std::ostream& out, const std::string& prompt,
                     const WordPolicy& policy) {
    // A question skips this branch, so words typed ahead cannot answer it; they stay queued for
    // the next ordinary prompt.
    if (!policy.question && !ahead.words.empty()) {
        const Word word = policy.rest_of_line && policy.split != nullptr && !ahead.line.empty()
                              ? rest_of_line(ahead, policy)
                              : next_waiting_word(ahead);
        out << prompt << shown_text(word) << std::endl;
        return word;
    }
    TypedKeys& keys = editor.keys();
    if (policy.question) {
        keys.hold_back_waiting();
    }
    for (;;) {
        keys.fresh_only(policy.question);
        EditedLine line = editor.edit(prompt, policy.options);
        // Switched off again before the result is looked at, so that no way out of the switch
        // leaves the restriction on for a later prompt.
        keys.fresh_only(false);
        switch (line.end) {
        case LineEnd::Cancel:
            return {WordEnd::Cancelled, "", false};
        case LineEnd::End:
            return {WordEnd::Ended, "", false};
        case LineEnd::Gone:
            return {WordEnd::Closed, "", false};
        case LineEnd::Enter:
            break;
        }
        const std::vector<std::string> words = (policy.split != nullptr ? policy.split : split_words)(line.text);
        if (words.empty()) {
            if (policy.empty_allowed) {
                return {WordEnd::Typed, "", false};
            }
            continue;
        }
        Word first{WordEnd::Typed, words.front(), line.hidden};
        // Returns before `ahead` is touched: words waiting from an earlier line survive the
        // question, and further words of the answer are dropped.
        if (policy.question) {
            return first;
        }
        ahead.words.clear();
        for (auto word = words.begin() + 1; word != words.end(); ++word) {
            ahead.words.push_back({WordEnd::Typed, *word, line.hidden});
        }
        // Only words split by blanks are the last words of their line.
        ahead.line = policy.split == nullptr && !ahead.words.empty() ? line.text : Secret();
        ahead.command_line = policy.command;
        // A command line starts its record with its first word, anything else with an empty one,
        // so words of an earlier command do not carry over.
        ahead.command_words.assign(policy.command ? 1 : 0, first);
        return first;
    }
}

std::string finish_typed_line(LineEditor& editor, TypedAhead& ahead) {
    std::string said;
    if (!ahead.words.empty()) {
        std::vector<std::string> left;
        for (const Word& word : ahead.words) {
            left.push_back(word.text);
        }
        // The words themselves are named only if they were typed in sight.
        said = ahead.words.front().hidden ? "The rest of the line was not taken"
                                          : "Not taken from the line: " + join_words(left);
        ahead.words.clear();
    }
    std::vector<std::string> taken;
    bool hidden = false;
    for (const Word& word : ahead.command_words) {
        taken.push_back(word.text);
        // One unseen word marks the whole recalled line, because the words are joined into one
        // text.
        hidden = hidden || word.hidden;
    }
    editor.remember(join_words(taken), hidden);
    ahead.command_words.clear();
    return said;
}

}  // namespace vardeko
