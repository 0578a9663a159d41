#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vardeko {

// Answers the program's arguments (those after its name): --help and
// --version print and give 0, anything else a usage line on `errors` and 2.
// nullopt when there are none, and the dialogue runs.
std::optional<int> answer_arguments(const std::vector<std::string>& arguments, std::ostream& out,
                                    std::ostream& errors);

}  // namespace vardeko
