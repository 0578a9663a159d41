#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"

namespace vardeko {

// What the arguments ask of the dialogue.
struct Options {
    std::chrono::seconds clipboard_lifetime = CLIPBOARD_LIFETIME;
    ClipboardChoice clipboard_choice = ClipboardChoice::Automatic;
};

// Answers the program's arguments (those after its name): --help and
// --version print and give 0, a wrong one gives a usage line on `errors`
// and 2. nullopt when the dialogue is to run, with `options` filled in.
std::optional<int> answer_arguments(const std::vector<std::string>& arguments, std::ostream& out,
                                    std::ostream& errors, Options& options);

// A command's line in --help: the word, what it does in a column after it
// (or one space further, after a word too long for the column).
std::string help_line(std::string_view word, std::string_view help);

}  // namespace vardeko
