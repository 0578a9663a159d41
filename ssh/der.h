#pragma once

// A reader of DER (ASN.1's distinguished encoding), as far as private key
// files need it: a value's tag and bytes, definite lengths only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vardeko {

inline constexpr unsigned char DER_INTEGER = 0x02;
inline constexpr unsigned char DER_BIT_STRING = 0x03;
inline constexpr unsigned char DER_OCTET_STRING = 0x04;
inline constexpr unsigned char DER_OID = 0x06;
inline constexpr unsigned char DER_SEQUENCE = 0x30;
// [0] and [1], constructed, as SEC1 and PKCS#8 tag their optional parts.
inline constexpr unsigned char DER_CONTEXT_0 = 0xa0;
inline constexpr unsigned char DER_CONTEXT_1 = 0xa1;

// Reads values off the front of `bytes`; a read of the wrong tag or past
// the end fails and leaves the reader failed.
class DerReader {
public:
    explicit DerReader(std::string_view bytes) : rest_(bytes) {}

    // The contents of the next value, which must have `tag`.
    std::optional<std::string_view> take(unsigned char tag);
    // The same when the next value has `tag`; nothing, and no failure,
    // when it has another or there is none.
    std::optional<std::string_view> take_if(unsigned char tag);
    // An INTEGER's magnitude, its leading zero bytes dropped; nullopt for
    // a negative one.
    std::optional<std::string_view> unsigned_integer();
    // A small INTEGER, such as a version or an iteration count.
    std::optional<std::uint64_t> small_integer();
    // An OBJECT IDENTIFIER in dotted form ("1.2.840.113549.1.1.1").
    std::optional<std::string> oid();

    bool failed() const { return failed_; }

private:
    std::string_view rest_;
    bool failed_ = false;
};

}  // namespace vardeko
