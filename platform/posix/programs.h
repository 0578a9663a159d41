#pragma once

// Starting other programs: the clipboard tools, and vardeko itself as the
// clipboard clearer.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/secret.h"

namespace vardeko::posix {

// The absolute path of the running program's file; empty when the system
// does not say.
std::string program_file_path();

// The program `name` from the PATH's absolute directories; empty when none.
std::string find_on_path(const std::string& name);

enum class ToolRun { Done, Failed, TimedOut };

inline constexpr std::size_t NO_OUTPUT_LIMIT = static_cast<std::size_t>(-1) - 1;

// Runs a tool in a session of its own. `input` goes to it on a pipe, never
// in its arguments or environment; with `output`, what it prints is
// collected there instead, up to `output_limit` bytes: a tool that prints
// more is ended, and the output kept is one byte longer than the limit.
// Waits for the tool no longer than `patience`, and ends it when it takes
// longer.
ToolRun run_tool(const std::string& program, const std::vector<std::string>& arguments, std::string_view input,
                 std::chrono::milliseconds patience, Secret* output = nullptr,
                 std::size_t output_limit = NO_OUTPUT_LIMIT);

// In a child that is about to become another program: every signal back
// to its default and none blocked, whatever this process inherited.
void default_signals();

// In a child that is about to become another program: every descriptor
// but standard input, output and error is closed as the program starts, so
// that none of what vardeko holds (the --password-fd descriptor, the vault,
// its lock) reaches it. Until then the child may still use them.
void close_others_on_exec();

// Reaps the clipboard clearer as soon as it ends; also undoes a SIGCHLD
// that the starter set to be ignored, which would make every child vanish
// unwaited and a clipboard tool that worked look as if it failed. Lives
// with the clearer, in clipboard.cpp.
void watch_children();

// Opens the program file now, for exec_own_program to start later.
void hold_own_program();
// The descriptor hold_own_program opened; -1 when none is held.
int own_program_descriptor();

// Starts the program file that hold_own_program opened; by name where the
// system cannot start an open file. Returns only on failure.
void exec_own_program(char* const* argv);

}  // namespace vardeko::posix
