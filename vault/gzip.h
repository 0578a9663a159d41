#pragma once

// gzip over zlib, into wiped memory: a KeePass database's payload is
// compressed so.

#include <cstddef>
#include <string_view>

#include "platform/secret.h"

namespace vardeko {

enum class Gunzipped { Done, Damaged, TooLarge };

// Decompresses `data` into `out`, refusing to make more than `most` bytes:
// a small file must not fill the memory.
Gunzipped gunzip(std::string_view data, std::size_t most, Secret& out);

// False when zlib could not (out of memory).
bool gzip(std::string_view data, Secret& out);

}  // namespace vardeko
