#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace vardeko {

class System;

// The program: its arguments (after its name) answered, then the dialogue
// or one command on the system console; the process's exit status.
int run_console(const std::vector<std::string>& arguments);
// The same on `system` and the streams given: standard input, output and
// error.
int run_console(const std::vector<std::string>& arguments, System& system, std::istream& in, std::ostream& out,
                std::ostream& errors);

}  // namespace vardeko
