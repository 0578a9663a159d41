#include "platform/separators.h"

namespace vardeko {

void find_in_groups(const char* bytes, std::size_t size, char wanted, std::uint64_t* masks) {
    for (std::size_t group = 0; group * MASKED_GROUP < size; ++group) {
        std::uint64_t found = 0;
        const std::size_t start = group * MASKED_GROUP;
        for (std::size_t i = 0; i < MASKED_GROUP && start + i < size; ++i) {
            found |= std::uint64_t{bytes[start + i] == wanted} << i;
        }
        masks[group] = found;
    }
}

}  // namespace vardeko
