// The prompts for words: a command, a login key, a file name, the answer
// to a question. A word comes from a one-shot command's arguments, from
// the terminal's line editor (with completion and recall), or from
// standard input; what a prompt shows passes through visible_text.

#include "console/prompts.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <string_view>

#include "console/commands/commands.h"
#include "console/file_names.h"
#include "console/visible_text.h"

namespace vardeko {

namespace {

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

WordPolicy policy_for(Console& console, Asked asked) {
    WordPolicy policy;
    const Database* keys = console.completion_keys;
    if (asked == Asked::Command) {
        // The command's name, then the login key it asks for first.
        policy.options.complete = [keys](std::string_view before, std::string_view word) {
            return split_words(before).empty() ? complete_command(word) : complete_key(keys, word);
        };
        policy.options.recall = true;
        policy.command = true;
    } else if (asked == Asked::Key) {
        policy.options.complete = [keys](std::string_view, std::string_view word) {
            return complete_key(keys, word);
        };
    } else if (asked == Asked::File) {
        System& system = console.system;
        policy.options.complete = [&system](std::string_view, std::string_view word) {
            return complete_file_name(system, word);
        };
        policy.split = [](std::string_view line) {
            std::string name = file_name_of_line(line);
            return name.empty() ? std::vector<std::string>() : std::vector<std::string>{std::move(name)};
        };
        policy.rest_of_line = true;
    }
    if (asked == Asked::Line) {
        policy.split = [](std::string_view line) { return std::vector<std::string>{std::string(line)}; };
    }
    policy.question = asked == Asked::Answer;
    policy.empty_allowed = asked == Asked::WordOrEnter || asked == Asked::Line;
    return policy;
}

Word typed_word(Console& console, const std::string& prompt, Asked asked) {
    if (console.words_typed) {
        // The dialogue holds the keyboard for the whole run; a one-shot
        // command only while it asks.
        const KeyboardHold hold(console);
        Word word = next_typed_word(console.editor, console.ahead, console.out, prompt, policy_for(console, asked));
        if (asked == Asked::File) {
            word.text = expand_home(console.system, word.text);
        }
        return word;
    }
    console.out << prompt << std::flush;
    std::string word;
    if (asked == Asked::Line) {
        // The line end after the word read last is not an empty line.
        if (console.line_open && console.in.peek() == '\n') {
            console.in.get();
        }
        console.line_open = false;
        if (!std::getline(console.in, word)) {
            console.out << std::endl;
            return {WordEnd::Closed, "", false};
        }
        if (word.ends_with('\r')) {
            word.pop_back();
        }
        return {WordEnd::Typed, std::move(word), false};
    }
    console.line_open = true;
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

std::span<const std::string> given_options(const Console& console) {
    if (console.given == nullptr) {
        return {};
    }
    return console.given->options;
}

bool option_given(const Console& console, std::string_view name) {
    const std::span<const std::string> options = given_options(console);
    return std::find(options.begin(), options.end(), name) != options.end();
}

void finish_command_line(Console& console) {
    const std::string said = finish_typed_line(console.editor, console.ahead);
    if (!said.empty()) {
        say(console, said);
    }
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

std::optional<std::string> word_typed_after(Console& console) {
    if (console.given != nullptr) {
        if (console.given->words.empty()) {
            return std::nullopt;
        }
        std::string word = std::move(console.given->words.front());
        console.given->words.pop_front();
        return word;
    }
    TypedAhead& ahead = console.ahead;
    if (ahead.words.empty() || ahead.words.front().hidden) {
        return std::nullopt;
    }
    Word word = std::move(ahead.words.front());
    ahead.words.pop_front();
    if (ahead.command_line) {
        ahead.command_words.push_back(word);
    }
    return std::move(word.text);
}

void note_already_so(Console& console) {
    if (console.given != nullptr) {
        console.given->already_so = true;
    }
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
