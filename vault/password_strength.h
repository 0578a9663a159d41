#pragma once

// How hard a password is to guess, as zxcvbn estimates it: the log2 of the
// guesses an attacker who knows common passwords, words, names, keyboard
// patterns, dates and the words given would need.

#include <string>
#include <string_view>
#include <vector>

namespace vardeko {

// `words`: what the password must not lean on (the entry's user name, the
// site's name); an estimate, not a guarantee.
double strength_bits(std::string_view password, const std::vector<std::string>& words);

}  // namespace vardeko
