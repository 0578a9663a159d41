#include "vault/pwned_passwords.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace vardeko {

namespace {

constexpr std::size_t HASH_DIGITS = 40;
// A line at its longest: the hash, ':', a count of up to 20 digits, CR LF.
constexpr std::size_t LONGEST_LINE = HASH_DIGITS + 1 + 20 + 2;
// Below this many bytes the bisection stops and the rest is read at once.
constexpr std::uint64_t WINDOW = 16 * 1024;

char upper(char c) {
    return c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

struct Line {
    std::string hash;
    std::uint64_t count = 0;
};

// One line without its line end, or nullopt when it is not one of the file's.
std::optional<Line> parse_line(std::string_view text) {
    if (!text.empty() && text.back() == '\r') {
        text.remove_suffix(1);
    }
    if (text.size() < HASH_DIGITS + 2 || text[HASH_DIGITS] != ':') {
        return std::nullopt;
    }
    Line line;
    for (std::size_t i = 0; i < HASH_DIGITS; ++i) {
        if (!is_hex(text[i])) {
            return std::nullopt;
        }
        line.hash += upper(text[i]);
    }
    const std::string_view digits = text.substr(HASH_DIGITS + 1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), line.count);
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return line;
}

}  // namespace

bool looks_like_pwned_file(const RangeReader& file) {
    if (file.size == 0) {
        return true;
    }
    std::string bytes;
    if (!file.read(0, LONGEST_LINE, bytes)) {
        return false;
    }
    const std::size_t end = bytes.find('\n');
    if (end == std::string::npos && bytes.size() < file.size) {
        return false;
    }
    return parse_line(std::string_view(bytes).substr(0, end)).has_value();
}

PwnedLookup look_up_pwned(const RangeReader& file, std::string_view sha1_hex) {
    using Outcome = PwnedLookup::Outcome;
    std::string wanted;
    for (const char c : sha1_hex) {
        wanted += upper(c);
    }
    // Every line that starts in [low, high) may be the one; `low` is always
    // the start of a line.
    std::uint64_t low = 0;
    std::uint64_t high = file.size;
    std::string bytes;
    while (high - low > WINDOW) {
        const std::uint64_t middle = low + (high - low) / 2;
        if (!file.read(middle, 2 * LONGEST_LINE, bytes)) {
            return {Outcome::ReadFailed};
        }
        const std::size_t end = bytes.find('\n');
        if (end == std::string::npos) {
            if (middle + bytes.size() < file.size) {
                return {Outcome::NotThatFormat};
            }
            // The last line holds `middle`: it starts before it.
            high = middle;
            continue;
        }
        const std::uint64_t start = middle + end + 1;
        if (start >= high) {
            high = middle;
            continue;
        }
        const std::size_t line_end = bytes.find('\n', end + 1);
        const std::string_view text =
            std::string_view(bytes).substr(end + 1, line_end == std::string::npos ? std::string::npos : line_end - end - 1);
        if (line_end == std::string::npos && start + text.size() < file.size) {
            return {Outcome::NotThatFormat};
        }
        const std::optional<Line> line = parse_line(text);
        if (!line) {
            return {Outcome::NotThatFormat};
        }
        if (line->hash == wanted) {
            return {Outcome::Found, line->count};
        }
        if (line->hash < wanted) {
            low = start + text.size() + 1;
        } else {
            high = start;
        }
    }
    // The lines left start before `high`; the last of them may end after it.
    if (low >= file.size) {
        return {Outcome::NotFound};
    }
    if (!file.read(low, static_cast<std::size_t>(high - low) + LONGEST_LINE, bytes)) {
        return {Outcome::ReadFailed};
    }
    std::string_view rest = bytes;
    std::uint64_t at = low;
    std::string previous;
    while (at < high && !rest.empty()) {
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos && at + rest.size() < file.size) {
            return {Outcome::NotThatFormat};
        }
        const std::string_view text = rest.substr(0, end);
        if (!text.empty() || end != std::string_view::npos) {
            const std::optional<Line> line = parse_line(text);
            if (!line || line->hash < previous) {
                return {Outcome::NotThatFormat};
            }
            if (line->hash == wanted) {
                return {Outcome::Found, line->count};
            }
            if (line->hash > wanted) {
                return {Outcome::NotFound};
            }
            previous = line->hash;
        }
        if (end == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(end + 1);
        at += end + 1;
    }
    return {Outcome::NotFound};
}

}  // namespace vardeko
