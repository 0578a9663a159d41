#pragma once

// File names typed at a prompt: the whole line is the name, quotes and a
// backslash keep the blanks at its ends as a shell does, `~/` is the home
// directory, and Tab completes the names in a directory.

#include <string>
#include <string_view>
#include <vector>

#include "console/line_editor.h"
#include "platform/system.h"

namespace vardeko {

// The file name that a line typed at a file prompt gives: the whole line,
// blanks and all, but the blanks it begins or ends with; empty for a blank
// line. Inside '...' or "..." and after a backslash a blank is kept there
// too. A quote opens only where a word or a part of a path begins, so that
// an apostrophe inside a name ("vardeko_db (Ann's conflicted copy)") is
// itself, and a backslash keeps its meaning only before a blank, a quote
// or a backslash, so that a Windows path keeps its own.
std::string file_name_of_line(std::string_view line);

// `name` with a leading `~/` (or `~` alone) standing for the home directory.
std::string expand_home(System& system, const std::string& name);

// The names in the directory that `word` (as typed, blanks escaped) names,
// which begin with what follows its last '/': a directory's name ends in
// '/', and blanks in names are escaped.
Completion complete_file_name(System& system, std::string_view word);

}  // namespace vardeko
