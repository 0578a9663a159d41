#pragma once

// The process itself.

#include <optional>
#include <string>
#include <vector>

namespace vardeko {

// The program's arguments after its name, as UTF-8. On Windows they are
// taken from the wide command line, so that a name outside the ANSI code
// page arrives whole.
std::vector<std::string> program_arguments(int argc, char** argv);

// The value of the environment variable `name` as UTF-8; nothing when it
// is not set.
std::optional<std::string> environment_value(const char* name);

// Run first of all, before anything is opened: a standard descriptor (0,
// 1, 2) that the starter left closed gets the null device. Otherwise the
// next file vardeko opens takes its number, and what is meant for a
// standard stream reads that file or is written into it (the program file
// read as a password, a vault's temporary file filled with messages).
void fill_closed_standard_descriptors();

// Keeps secrets in memory out of core dumps and debuggers where the system
// allows it.
void protect_process();

// Run once at start: signal dispositions that vardeko relies on are set
// as it needs them, whatever the starter left, and the program file is
// held open so that the clipboard clearer can start from it even after the
// file has been replaced.
void prepare_process();

}  // namespace vardeko
