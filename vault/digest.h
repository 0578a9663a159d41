#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vardeko {

// Tells versions of the vault file apart at memory speed. The check record
// beside a legacy vault stores it, so its values must stay as they are.
std::size_t digest_of(std::string_view bytes);

// The same digest of bytes that are not in one place, handed over in
// pieces of any size: the pieces joined give what digest_of gives.
class Digester {
public:
    void add(std::string_view piece);
    std::size_t finish();

private:
    static const std::size_t LANES = 8;
    static const std::size_t STRIPE = LANES * 8;
    std::uint64_t lanes_[LANES] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::size_t stripes_ = 0;
    std::size_t size_ = 0;
    // The start of a stripe that the last piece left unfinished.
    char carried_[STRIPE] = {};
    std::size_t carried_size_ = 0;

    void take(const char* stripe);
};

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
