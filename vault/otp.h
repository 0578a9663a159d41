#pragma once

// One-time codes from an entry's `otp` field: an otpauth:// URI (the Key
// Uri Format authenticator apps scan from a QR code) or a bare base32
// secret, and the codes of RFC 4226 (HOTP, by a counter) and RFC 6238
// (TOTP, by the time).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/crypto.h"
#include "platform/secret.h"

namespace vardeko {

enum class OtpKind { Totp, Hotp };

struct OtpSettings {
    OtpKind kind = OtpKind::Totp;
    // The seed, decoded from base32.
    Secret key;
    crypto::HmacHash hash = crypto::HmacHash::Sha1;
    int digits = 6;
    // Seconds a TOTP code holds.
    std::int64_t period = 30;
    // The HOTP counter the next code is made with.
    std::uint64_t counter = 0;
    std::string label;
    std::string issuer;
    // Steam's codes: five characters of its own alphabet in place of digits
    // ("encoder=steam", as other keepers write them).
    bool steam = false;
};

// How many characters a Steam code has.
inline constexpr int STEAM_CODE_LENGTH = 5;

inline constexpr int OTP_LEAST_DIGITS = 6;
inline constexpr int OTP_MOST_DIGITS = 10;
inline constexpr std::int64_t OTP_LONGEST_PERIOD = 86400;

struct OtpParsed {
    // Empty when the field was refused.
    std::optional<OtpSettings> settings;
    // Why it was refused ("the secret is not base32").
    std::string problem;
};

// The field as the entry holds it. A bare secret means SHA1, 6 digits and
// 30 seconds, as every authenticator takes it.
OtpParsed parse_otp(std::string_view field);

// The HOTP code for `counter`, zero-padded to `digits`.
Secret hotp_code(std::string_view key, crypto::HmacHash hash, std::uint64_t counter, int digits);

// The code shown at `now` (seconds since the epoch): by the time for TOTP,
// by the counter for HOTP.
Secret one_time_code(const OtpSettings& settings, std::int64_t now);

// How many more seconds the TOTP code of `now` holds (1 to the period).
std::int64_t seconds_valid(const OtpSettings& settings, std::int64_t now);

// The hotp URI `field` with its counter set to `counter`, the rest of it
// as written.
Secret with_counter(std::string_view field, std::uint64_t counter);

// `kept`, the otp field a merge keeps over `other`; when both are HOTP of
// one secret and `other` has counted further, with `other`'s counter: a
// code once given out is never made again.
Secret counted_furthest(std::string_view kept, std::string_view other);

}  // namespace vardeko
