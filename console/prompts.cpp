// The prompts for words: a command, a login key, a file name, the answer
// to a question. A word comes from a one-shot command's arguments, from
// the terminal's line editor (with completion and recall), or from
// standard input; what a prompt shows passes through visible_text.

#include "console/prompts.h"

#include <iterator>
#include <span>
#include <string_view>

#include "console/commands/commands.h"
#include "console/visible_text.h"

namespace vardeko {

namespace {

std::vector<std::string> split_words(std::string_view line) {
    std::vector<std::string> words;
    std::size_t at = 0;
    for (;;) {
        at = line.find_first_not_of(" \t", at);
        if (at == std::string_view::npos) {
            return words;
        }
        const std::size_t end = std::min(line.find_first_of(" \t", at), line.size());
        words.emplace_back(line.substr(at, end - at));
        at = end;
    }
}

std::string join_words(const auto& words) {
    std::string line;
    for (const std::string& word : words) {
        line += line.empty() ? "" : " ";
        line += word;
    }
    return line;
}

Completion complete_command(std::string_view word) {
    Completion completion;
    for (const Command& command : commands()) {
        if (command.in_dialogue && command.word.starts_with(word)) {
            completion.candidates.emplace_back(command.word);
        }
    }
    completion.count = completion.candidates.size();
    completion.common = common_beginning(completion.candidates);
    return completion;
}

Completion complete_key(const Database* keys, std::string_view word) {
    Completion completion;
    if (keys == nullptr) {
        return completion;
    }
    const std::span<const Database::Slot> found = keys->with_prefix(word);
    completion.count = found.size();
    if (found.empty()) {
        return completion;
    }
    for (const Database::Slot& slot : found.first(std::min(found.size(), COMPLETION_LIST_LIMIT))) {
        // A key that cannot be shown as itself cannot be typed either, and
        // would draw on the screen as it is completed.
        if (shows_as_itself(key_of(slot))) {
            completion.candidates.emplace_back(key_of(slot));
        } else {
            --completion.count;
        }
    }
    if (found.size() <= COMPLETION_LIST_LIMIT) {
        completion.common = common_beginning(completion.candidates);
        return completion;
    }
    // In key order what the first and the last begin with, all do.
    completion.common = common_beginning({std::string(key_of(found.front())), std::string(key_of(found.back()))});
    while (!shows_as_itself(completion.common)) {
        completion.common.pop_back();
    }
    return completion;
}

LineOptions options_for(Console& console, Asked asked) {
    LineOptions options;
    const Database* keys = console.completion_keys;
    if (asked == Asked::Command) {
        // The command's name, then the login key it asks for first.
        options.complete = [keys](std::string_view before, std::string_view word) {
            return split_words(before).empty() ? complete_command(word) : complete_key(keys, word);
        };
        options.recall = true;
    } else if (asked == Asked::Key) {
        options.complete = [keys](std::string_view, std::string_view word) { return complete_key(keys, word); };
    }
    return options;
}

// Words typed at the terminal's line editor: a line at a time, its words
// taken by this prompt and the ones after it.
Word edited_word(Console& console, const std::string& prompt, Asked asked) {
    TypedAhead& ahead = console.ahead;
    if (asked != Asked::Answer && !ahead.words.empty()) {
        std::string word = std::move(ahead.words.front());
        ahead.words.pop_front();
        // On a line of its own with its answer, as if typed there.
        console.out << prompt << (ahead.hidden ? "" : word) << std::endl;
        if (ahead.command_line && !ahead.hidden) {
            ahead.command_words.push_back(word);
        }
        return {WordEnd::Typed, std::move(word), ahead.hidden};
    }
    TypedKeys& keys = console.editor.keys();
    if (asked == Asked::Answer) {
        // Keys typed before the question showed wait for the prompts after it.
        keys.hold_back_waiting();
    }
    for (;;) {
        keys.fresh_only(asked == Asked::Answer);
        EditedLine line = console.editor.edit(prompt, options_for(console, asked));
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
        std::vector<std::string> words = split_words(line.text);
        if (words.empty()) {
            continue;
        }
        if (asked == Asked::Answer) {
            return {WordEnd::Typed, std::move(words.front()), line.hidden};
        }
        ahead.words.assign(std::make_move_iterator(words.begin() + 1), std::make_move_iterator(words.end()));
        ahead.hidden = line.hidden;
        ahead.command_line = asked == Asked::Command;
        if (ahead.command_line) {
            ahead.command_words.assign(line.hidden ? 0 : 1, words.front());
        }
        return {WordEnd::Typed, std::move(words.front()), line.hidden};
    }
}

Word typed_word(Console& console, const std::string& prompt, Asked asked) {
    if (console.words_typed) {
        // The dialogue holds the keyboard for the whole run; a one-shot
        // command only while it asks.
        const KeyboardHold hold(console);
        return edited_word(console, prompt, asked);
    }
    console.out << prompt << std::flush;
    std::string word;
    if (!(console.in >> word)) {
        // A prompt left without its answer would run into the shell's.
        console.out << std::endl;
        return {WordEnd::Closed, "", false};
    }
    // A terminal sends these bytes only for Ctrl+C and Ctrl+D; from a pipe
    // they mean the same.
    if (word == "\x03") {
        return {WordEnd::Cancelled, "", false};
    }
    if (word == "\x04") {
        return {WordEnd::Ended, "", false};
    }
    return {WordEnd::Typed, std::move(word), false};
}

// The next argument, or the answer to a question, which only --yes or the
// user gives.
Word given_word(Console& console, GivenWords& given, const std::string& prompt, Asked asked) {
    if (asked != Asked::Answer && !given.words.empty()) {
        std::string word = std::move(given.words.front());
        given.words.pop_front();
        return {WordEnd::Typed, std::move(word), false};
    }
    if (asked == Asked::Answer && given.answer_yes) {
        // Shown with its answer, as if typed: the user sees what was said.
        say(console, prompt + "yes");
        return {WordEnd::Typed, "yes", false};
    }
    Word answer = typed_word(console, prompt, asked);
    if (answer.end != WordEnd::Typed) {
        given.unanswered = answer.end;
    } else if (asked == Asked::Answer && !is_yes(answer.text)) {
        given.declined = true;
    }
    return answer;
}

}  // namespace

void finish_command_line(Console& console) {
    TypedAhead& ahead = console.ahead;
    if (!ahead.words.empty()) {
        say(console, ahead.hidden ? "The rest of the line was not taken"
                                  : "Not taken from the line: " + join_words(ahead.words));
        ahead.words.clear();
    }
    if (!ahead.command_words.empty()) {
        console.editor.remember(join_words(ahead.command_words));
    }
    ahead.command_words.clear();
}

void say(Console& console, const std::string& line) {
    console.out << visible_text(line) << std::endl;
}

bool is_yes(const std::string& answer) {
    return answer == "y" || answer == "yes";
}

Word read_word_or_end(Console& console, const std::string& prompt, Asked asked) {
    // A prompt may name a key or a file.
    const std::string shown = visible_text(prompt);
    if (console.given != nullptr) {
        return given_word(console, *console.given, shown, asked);
    }
    return typed_word(console, shown, asked);
}

std::optional<std::string> read_word(Console& console, const std::string& prompt, Asked asked) {
    Word word = read_word_or_end(console, prompt, asked);
    if (word.end != WordEnd::Typed) {
        // A question's asker says what its answer left undone.
        if (asked != Asked::Answer) {
            say_ended(console, word.end);
        }
        return std::nullopt;
    }
    return std::move(word.text);
}

void say_ended(Console& console, WordEnd end) {
    if (end == WordEnd::Cancelled || end == WordEnd::Ended) {
        say(console, "Cancelled; nothing was changed");
    }
}

void drop_typed_ahead(Console& console) {
    if (!console.ahead.words.empty()) {
        say(console, "The words typed after the command were not taken: a password is typed at its own prompt");
        console.ahead.words.clear();
    }
}

}  // namespace vardeko
