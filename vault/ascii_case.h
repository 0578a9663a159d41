#pragma once

// Letters without case as ASCII has them: the names in files, URIs and
// fields that are compared so are ASCII words, and no locale may change
// what matches.

#include <algorithm>
#include <string>
#include <string_view>

namespace vardeko {

inline char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string lower(std::string_view text) {
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), ascii_lower);
    return lowered;
}

inline bool same_ignoring_case(std::string_view left, std::string_view right) {
    return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                      [](char a, char b) { return ascii_lower(a) == ascii_lower(b); });
}

inline bool contains_ignoring_case(std::string_view text, std::string_view part) {
    return std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
               return ascii_lower(a) == ascii_lower(b);
           }) != text.end();
}

inline bool ends_with_ignoring_case(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && same_ignoring_case(text.substr(text.size() - end.size()), end);
}

}  // namespace vardeko
