#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "console/console.h"

namespace vardeko {

// What the arguments ask of the dialogue.
struct Options {
    std::chrono::seconds clipboard_lifetime = CLIPBOARD_LIFETIME;
};

// Answers the program's arguments (those after its name): --help and
// --version print and give 0, a wrong one gives a usage line on `errors`
// and 2. nullopt when the dialogue is to run, with `options` filled in.
std::optional<int> answer_arguments(const std::vector<std::string>& arguments, std::ostream& out,
                                    std::ostream& errors, Options& options);

}  // namespace vardeko
