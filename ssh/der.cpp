/*
 * Walks DER values from the front of a byte view, handing back views of their contents that live
 * only as long as those bytes. Only take_if moves `rest_`; the other reads reach it through take.
 * Once `failed_` is set, later reads return nothing, so a caller can make a run of reads and check
 * failed() once before using the results.
 */
#include "ssh/der.h"

#include <string>

namespace vardeko {

std::optional<std::string_view> DerReader::take(unsigned char tag) {
    std::optional<std::string_view> contents = take_if(tag);
    if (!contents) {
        failed_ = true;
    }
    return contents;
}

std::optional<std::string_view> DerReader::take_if(unsigned char tag) {
    // Another tag, or fewer than two bytes left, is no failure here, so optional parts can be
    // probed. Once the tag matches, a bad length is one.
    if (failed_ || rest_.size() < 2 || static_cast<unsigned char>(rest_[0]) != tag) {
        return std::nullopt;
    }
    std::size_t at = 1;
    std::size_t size = static_cast<unsigned char>(rest_[at++]);
    // Long form: the low seven bits count the length bytes. 82 01 0a gives count 2 and size 266; a
    // count of 0 would be the indefinite form.
    if (size & 0x80) {
        const std::size_t count = size & 0x7f;
        // Up to four length bytes: no key file comes near 4 GB.
        if (count == 0 || count > 4 || rest_.size() < at + count) {
            failed_ = true;
            return std::nullopt;
        }
        size = 0;
        for (std::size_t i = 0; i < count; ++i) {
            size = size << 8 | static_cast<unsigned char>(rest_[at++]);
        }
    }
    // `at` never exceeds rest_.size() here, so the subtraction cannot wrap, as at + size could.
    if (rest_.size() - at < size) {
        failed_ = true;
        return std::nullopt;
    }
    const std::string_view contents = rest_.substr(at, size);
    rest_.remove_prefix(at + size);
    return contents;
}

std::optional<std::string_view> DerReader::unsigned_integer() {
    std::optional<std::string_view> value = take(DER_INTEGER);
    if (!value) {
        return std::nullopt;
    }
    // The top bit is the sign, so it is tested before zeros are dropped: 00 80 is 128, but 80
    // alone is negative.
    if (value->empty() || (static_cast<unsigned char>(value->front()) & 0x80) != 0) {
        failed_ = true;
        return std::nullopt;
    }
    while (value->size() > 1 && value->front() == '\0') {
        value->remove_prefix(1);
    }
    return value;
}

std::optional<std::uint64_t> DerReader::small_integer() {
    const std::optional<std::string_view> value = unsigned_integer();
    if (!value || value->size() > 8) {
        failed_ = true;
        return std::nullopt;
    }
    std::uint64_t number = 0;
    for (const char c : *value) {
        number = number << 8 | static_cast<unsigned char>(c);
    }
    return number;
}

std::optional<std::string> DerReader::oid() {
    const std::optional<std::string_view> value = take(DER_OID);
    if (!value || value->empty()) {
        failed_ = true;
        return std::nullopt;
    }
    std::string dotted;
    std::uint64_t arc = 0;
    bool first = true;
    for (std::size_t i = 0; i < value->size(); ++i) {
        const auto byte = static_cast<unsigned char>((*value)[i]);
        // A value above this would lose its top bits in the shift by 7.
        if (arc > (UINT64_MAX >> 7)) {
            failed_ = true;
            return std::nullopt;
        }
        // Seven bits a byte, high ones first: 86 48 is 6 * 128 + 72 = 840.
        arc = arc << 7 | (byte & 0x7f);
        if (byte & 0x80) {
            if (i + 1 == value->size()) {
                failed_ = true;
                return std::nullopt;
            }
            continue;
        }
        // The first number holds the first two arcs.
        if (first) {
            // 42 (0x2a) gives 1.2. From 80 up the top arc is 2, whose second arc may pass 39.
            const std::uint64_t top = arc < 80 ? arc / 40 : 2;
            dotted += std::to_string(top);
            arc -= 40 * top;
            first = false;
        }
        dotted += '.';
        dotted += std::to_string(arc);
        arc = 0;
    }
    return dotted;
}

}  // namespace vardeko
