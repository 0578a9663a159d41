/*
 * Turns UTF-16 text into UTF-8, one 16-bit unit at a time, in the byte order its mark gives.
 * Surrogate pairs are checked before the decoder sees a unit, and the first broken one ends the
 * conversion with its offset and no text.
 */
#include "vault/utf16_text.h"

#include "platform/utf16.h"

namespace vardeko {

bool begins_as_utf16(std::string_view bytes) {
    return bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
}

Utf16Text utf8_of_utf16(std::string_view bytes) {
    Utf16Text result;
    result.little_endian = bytes.starts_with("\xFF\xFE");
    const auto unit_at = [&bytes, &result](std::size_t at) {
        const auto first = static_cast<unsigned char>(bytes[at]);
        const auto second = static_cast<unsigned char>(bytes[at + 1]);
        return static_cast<char16_t>(result.little_endian ? first | (second << 8) : (first << 8) | second);
    };
    // Has to come before the loop, since unit_at reads two bytes: 5 bytes give a fault at 4.
    if (bytes.size() % 2 != 0) {
        result.fault_at = bytes.size() - 1;
        return result;
    }
    result.text.reserve(bytes.size() / 2 * 3 / 2);
    Utf16Decoder decoder;
    // Where the first half of a pair stands while its second is awaited.
    std::optional<std::size_t> pair_at;
    for (std::size_t at = 2; at < bytes.size(); at += 2) {
        const char16_t unit = unit_at(at);
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        // Holds for a low half with no high one before it, and for a high half not followed by a
        // low one. D83D at 2 and 0041 at 4 give a fault at 2, where the pair began.
        if (low != pair_at.has_value()) {
            result.text.clear();
            result.fault_at = pair_at.value_or(at);
            return result;
        }
        // A high half is handed over as well, but a point is used only once its low half has
        // followed.
        const char32_t point = decoder.take(unit);
        pair_at.reset();
        if (high) {
            pair_at = at;
            continue;
        }
        const Utf8Bytes encoded = utf8_of(point);
        result.text.append(reinterpret_cast<const char*>(encoded.bytes), encoded.count);
    }
    if (pair_at) {
        result.text.clear();
        result.fault_at = pair_at;
    }
    return result;
}

}  // namespace vardeko
