#pragma once

#include <string>
#include <vector>

namespace vardeko {

// The program: its arguments (after its name) answered, then the dialogue
// or one command on the system console; the process's exit status.
int run_console(const std::vector<std::string>& arguments);

}  // namespace vardeko
