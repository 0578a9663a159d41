#pragma once

#include <string>
#include <string_view>

// Text that came from outside the program (a file's keys, a CSV's fields,
// a path, another run's keys, the system's error words) is shown through
// here, so that no byte of it can move the cursor, clear the screen, set
// the terminal's clipboard or pass for the program's own words.

namespace vardeko {

// Every byte of `text` that a terminal would act on rather than show, or
// that is not part of well-formed UTF-8, as `\xHH`: the C0 controls and
// DEL, the C1 controls and the bidirectional overrides (UTF-8 that can
// redraw or reorder what is around it), and malformed sequences. The rest
// stays as it is, so plain text is shown byte for byte.
std::string visible_text(std::string_view text);
// The same, appended to `shown`: for long lists built in one string.
void append_visible(std::string& shown, std::string_view text);

// Whether visible_text would leave `text` as it is.
bool shows_as_itself(std::string_view text);

}  // namespace vardeko
