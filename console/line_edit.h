#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "console/line_editor.h"

namespace vardeko {

// Edits one line after `prompt`, as LineEditor::edit does; Up and Down
// recall `history`.
EditedLine edit_line(TypedKeys& keys, std::ostream& out, System& system, const std::string& prompt,
                     const LineOptions& options, const std::vector<std::string>& history);

}  // namespace vardeko
