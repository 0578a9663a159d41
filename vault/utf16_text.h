#pragma once

// Text files in UTF-16, as Windows programs save them: Excel's "Unicode
// Text", PowerShell 5.1's `>` and Out-File. They begin with a byte order
// mark that says which of the two byte orders they are in.

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/secret.h"

namespace vardeko {

// Whether `bytes` begin with a UTF-16 byte order mark (FF FE or FE FF).
bool begins_as_utf16(std::string_view bytes);

struct Utf16Text {
    // In UTF-8, without the byte order mark.
    Secret text;
    bool little_endian = true;
    // Where the first unit that is no character stands (half a surrogate
    // pair alone, an odd byte at the end), in bytes from the start; the
    // text is empty then.
    std::optional<std::size_t> fault_at;
};

// `bytes`, which begin with a UTF-16 byte order mark, in UTF-8.
Utf16Text utf8_of_utf16(std::string_view bytes);

}  // namespace vardeko
