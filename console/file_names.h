#pragma once

// File names typed at a prompt, as a shell takes them: quotes and a
// backslash keep blanks in a name, `~/` is the home directory, and Tab
// completes the names in a directory.

#include <string>
#include <string_view>
#include <vector>

#include "console/line_editor.h"
#include "platform/system.h"

namespace vardeko {

// The words of a line: blanks separate them, except inside '...' or "..."
// or after a backslash. A backslash keeps its meaning only before a blank,
// a quote or a backslash, so that a Windows path keeps its own.
std::vector<std::string> split_quoted_words(std::string_view line);

// `name` with a leading `~/` (or `~` alone) standing for the home directory.
std::string expand_home(System& system, const std::string& name);

// The names in the directory that `word` (as typed, blanks escaped) names,
// which begin with what follows its last '/': a directory's name ends in
// '/', and blanks in names are escaped.
Completion complete_file_name(System& system, std::string_view word);

}  // namespace vardeko
