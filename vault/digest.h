#pragma once

#include <cstddef>
#include <string_view>

namespace vardeko {

// Tells versions of the vault file apart at memory speed. The check record
// beside a legacy vault stores it, so its values must stay as they are.
std::size_t digest_of(std::string_view bytes);

// The file as it was read or written, to tell whether someone else has
// written it since. Compares contents, not times, so a rewrite within the
// same second is seen too.
struct FileStamp {
    bool exists = false;
    std::size_t size = 0;
    std::size_t digest = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stamp_of(std::string_view contents);

}  // namespace vardeko
