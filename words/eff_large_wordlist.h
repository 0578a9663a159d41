#pragma once

// The EFF large word list (by the Electronic Frontier Foundation, CC BY 3.0
// US: see words/NOTICE), built into the program so that gen needs no file
// at run time. words/eff_large_wordlist.cpp is generated from Debian's copy
// of the list by tools/make_wordlist.py.

#include <string_view>

namespace vardeko {

// Its 7,776 words, each followed by a line end, in the list's order.
extern const std::string_view EFF_LARGE_WORDLIST;

}  // namespace vardeko
