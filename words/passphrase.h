#pragma once

// gen's passphrases: words of the EFF large list, each drawn uniformly from
// random bytes, joined by '-'.

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>

#include "platform/secret.h"

namespace vardeko {

inline constexpr std::size_t FEWEST_WORDS = 4;
inline constexpr std::size_t MOST_WORDS = 20;
// About 77 bits, a little under gen's 16 symbols.
inline constexpr std::size_t DEFAULT_WORDS = 6;

// The list's 7,776 words in its order.
std::span<const std::string_view> passphrase_words();

// Fills `size` bytes at `out` with uniformly random ones: the crypto
// library's strong generator, or a test's.
using RandomBytes = std::function<void(void* out, std::size_t size)>;

// `count` words joined by '-'. Each is drawn from two bytes read as a number
// below 65,536; one at or above the largest multiple of the list's size
// that fits (62,208) is dropped and two more are drawn, so that every word
// is equally likely.
Secret random_passphrase(std::size_t count, const RandomBytes& random);

}  // namespace vardeko
