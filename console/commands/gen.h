#pragma once

// How gen makes a password: the length word, the alphabets, and random
// bytes turned into symbols.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/secret.h"
#include "platform/system.h"

namespace vardeko {

struct GenRequest {
    std::size_t length;
    std::string_view alphabet;
};

// gen's word, in place of a key, that writes a new password instead of
// filing it.
inline constexpr std::string_view PRINT = "--print";

// gen's length when none is given: 16 of the 92 symbols, about 104 bits.
inline constexpr const char* DEFAULT_GEN_LENGTH = "16";

// "16": 16 symbols of the printable ASCII characters but the space and the
// file's two separators; "16a": of letters and digits; 8 to 128 of them.
// "6d": a PIN or a code of digits alone, 4 to 128 of them. nullopt for
// anything else.
std::optional<GenRequest> gen_request(const std::string& word);

// Appends to `password`, until it holds `length` symbols, the symbol that
// each of the uniformly random `bytes` stands for; a byte at or above the
// largest multiple of the alphabet's size that fits in a byte stands for
// none, so that every symbol is equally likely.
void append_symbols(Secret& password, std::string_view bytes, std::size_t length, std::string_view alphabet);

// `length` symbols drawn uniformly from `alphabet` with the system's
// strong generator.
Secret random_password(System& system, std::size_t length, std::string_view alphabet);

}  // namespace vardeko
