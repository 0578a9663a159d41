/*
 * Turns random byte pairs into hyphen-joined words. The list is split once, on first use, into
 * views that point into the built-in text. Later calls index that same table.
 */
#include "words/passphrase.h"

#include <algorithm>
#include <vector>

#include "words/eff_large_wordlist.h"

namespace vardeko {

namespace {

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        // Without a final line end, npos + 1 would wrap to 0 and the loop would never finish.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

// The longest word of the list is 9 letters.
const std::size_t LONGEST_WORD = 9;

}  // namespace

std::span<const std::string_view> passphrase_words() {
    static const std::vector<std::string_view> WORDS = split_lines(EFF_LARGE_WORDLIST);
    return WORDS;
}

Secret random_passphrase(std::size_t count, const RandomBytes& random) {
    const std::span<const std::string_view> words = passphrase_words();
    // 65536 % 7776 is 3328, leaving 62208: exactly 8 values per word.
    const std::size_t limit = 65536 - 65536 % words.size();
    Secret phrase;
    // Room for each word and a hyphen, so appending doesn't reallocate: 6 words need at most 60.
    phrase.reserve(std::max(count * (LONGEST_WORD + 1), SECRET_RESERVE));
    Secret pair(2, '\0');
    std::size_t drawn = 0;
    while (drawn < count) {
        random(pair.data(), pair.size());
        const std::size_t value = static_cast<std::size_t>(static_cast<unsigned char>(pair[0])) << 8 |
                                  static_cast<unsigned char>(pair[1]);
        if (value >= limit) {
            continue;
        }
        // Tests accepted words, so a dropped pair adds no hyphen.
        if (drawn > 0) {
            phrase += '-';
        }
        phrase += words[value % words.size()];
        ++drawn;
    }
    return phrase;
}

}  // namespace vardeko
