/*
 * Turns an entry's otp field into settings, and settings into the code to show. parse_otp sends an
 * otpauth URI through parse_uri and decodes anything else as a bare base32 secret; a refusal
 * carries its reason in place of settings. one_time_code picks the counter, from the clock or from
 * the settings, and truncated_mac makes of it the number that is written out in decimal or in
 * Steam's alphabet. with_counter and counted_furthest work on the field's text instead, so a HOTP
 * counter can move on while the rest of the URI stays.
 */
#include "vault/otp.h"

#include <charconv>
#include <cstddef>
#include <optional>

#include "vault/ascii_case.h"

namespace vardeko {

namespace {

const std::string_view SCHEME = "otpauth://";

int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = ascii_lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Into a Secret: the value may be the seed.
std::optional<Secret> percent_decoded(std::string_view text) {
    Secret decoded;
    decoded.reserve(SECRET_RESERVE);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        // Both digits must lie inside the text, so a '%' with fewer than two characters after it
        // is refused. The second is looked at only when the first is a hex digit. "%3A" gives 3 *
        // 16 + 10 = 58, a ':'.
        const int high = i + 2 < text.size() ? hex_digit(text[i + 1]) : -1;
        const int low = high >= 0 ? hex_digit(text[i + 2]) : -1;
        if (low < 0) {
            return std::nullopt;
        }
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return decoded;
}

// RFC 4648 base32, any case, spaces anywhere (apps show the secret in
// groups of four) and padding optional.
std::optional<Secret> base32_decoded(std::string_view text) {
    Secret key;
    key.reserve(SECRET_RESERVE);
    std::uint32_t bits = 0;
    int held = 0;
    std::size_t symbols = 0;
    bool padded = false;
    for (const char c : text) {
        if (c == ' ') {
            continue;
        }
        // Padding is neither counted nor checked for length, but once it has begun only spaces and
        // more '=' may follow.
        if (c == '=') {
            padded = true;
            continue;
        }
        const char letter = ascii_lower(c);
        std::uint32_t value = 0;
        if (letter >= 'a' && letter <= 'z') {
            value = static_cast<std::uint32_t>(letter - 'a');
        } else if (letter >= '2' && letter <= '7') {
            value = static_cast<std::uint32_t>(letter - '2' + 26);
        } else {
            return std::nullopt;
        }
        if (padded) {
            return std::nullopt;
        }
        // Each symbol brings five bits, and a byte leaves from the top as soon as eight are held.
        // "MY" is 12 and 24: bits becomes 408 with 10 held, 408 >> 2 gives 102, the byte 'f', and
        // the two bits left over are dropped at the end.
        bits = (bits << 5) | value;
        held += 5;
        ++symbols;
        if (held >= 8) {
            held -= 8;
            key += static_cast<char>((bits >> held) & 0xff);
            bits &= (1u << held) - 1;
        }
    }
    // A last group of 1, 3 or 6 symbols holds no whole byte more.
    const std::size_t last = symbols % 8;
    // Zero symbols covers a field that is empty or holds just spaces and '=', so a parsed key has
    // at least one byte.
    if (symbols == 0 || last == 1 || last == 3 || last == 6) {
        return std::nullopt;
    }
    return key;
}

// Digits alone: from_chars would accept a minus sign for a signed type, so the characters are
// checked first. A number too large for the type is refused, not cut.
template <typename Number>
std::optional<Number> whole_number(std::string_view text) {
    Number number = 0;
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return number;
}

OtpParsed refused(std::string problem) {
    return {std::nullopt, std::move(problem)};
}

std::optional<crypto::HmacHash> hash_named(std::string_view name) {
    if (same_ignoring_case(name, "SHA1")) {
        return crypto::HmacHash::Sha1;
    }
    if (same_ignoring_case(name, "SHA256")) {
        return crypto::HmacHash::Sha256;
    }
    if (same_ignoring_case(name, "SHA512")) {
        return crypto::HmacHash::Sha512;
    }
    return std::nullopt;
}

// The caller has already matched SCHEME at the start; it is cut off here by length alone. Names
// and values are split on the raw text and values decoded afterwards, so an encoded '&' or '='
// stays part of its value. Parameters may come in any order, and of a repeated one the last
// counts.
OtpParsed parse_uri(std::string_view uri) {
    OtpSettings settings;
    std::string_view rest = uri.substr(SCHEME.size());
    const std::size_t query = rest.find('?');
    const std::string_view path = rest.substr(0, query);
    const std::string_view type = path.substr(0, path.find('/'));
    if (same_ignoring_case(type, "totp")) {
        settings.kind = OtpKind::Totp;
    } else if (same_ignoring_case(type, "hotp")) {
        settings.kind = OtpKind::Hotp;
    } else {
        return refused("the type must be totp or hotp");
    }
    // With no '/' after the type there is no label, and an empty one is decoded instead.
    const std::optional<Secret> label =
        percent_decoded(type.size() < path.size() ? path.substr(type.size() + 1) : std::string_view());
    if (!label) {
        return refused("the URI holds a broken percent-encoding");
    }
    settings.label.assign(*label);
    bool has_secret = false;
    bool has_counter = false;
    std::optional<int> digits;
    std::string_view parameters = query == std::string_view::npos ? std::string_view() : rest.substr(query + 1);
    while (!parameters.empty()) {
        const std::size_t end = parameters.find('&');
        const std::string_view parameter = parameters.substr(0, end);
        parameters = end == std::string_view::npos ? std::string_view() : parameters.substr(end + 1);
        const std::size_t equals = parameter.find('=');
        const std::string_view name = parameter.substr(0, equals);
        // Decoded before the name is looked at, so a broken encoding refuses the URI even in a
        // parameter that is otherwise ignored. A parameter without '=' has an empty value.
        const std::optional<Secret> value =
            percent_decoded(equals == std::string_view::npos ? std::string_view() : parameter.substr(equals + 1));
        if (!value) {
            return refused("the URI holds a broken percent-encoding");
        }
        if (same_ignoring_case(name, "secret")) {
            std::optional<Secret> key = base32_decoded(*value);
            if (!key) {
                return refused("the secret is not base32");
            }
            settings.key = std::move(*key);
            has_secret = true;
        } else if (same_ignoring_case(name, "algorithm")) {
            const std::optional<crypto::HmacHash> hash = hash_named(*value);
            if (!hash) {
                return refused("the algorithm must be SHA1, SHA256 or SHA512");
            }
            settings.hash = *hash;
        } else if (same_ignoring_case(name, "digits")) {
            // Held back until the loop is done: the range allowed depends on the encoder, which
            // may come later in the URI.
            digits = whole_number<int>(*value);
            if (!digits) {
                return refused("digits must be 6 to 10");
            }
        } else if (same_ignoring_case(name, "encoder")) {
            if (!same_ignoring_case(*value, "steam")) {
                return refused("the only encoder is steam");
            }
            settings.steam = true;
        } else if (same_ignoring_case(name, "period")) {
            const std::optional<std::int64_t> period = whole_number<std::int64_t>(*value);
            // The lower bound matters beyond the message: one_time_code and seconds_valid divide
            // by the period.
            if (!period || *period < 1 || *period > OTP_LONGEST_PERIOD) {
                return refused("the period must be 1 to 86400 seconds");
            }
            settings.period = *period;
        } else if (same_ignoring_case(name, "counter")) {
            const std::optional<std::uint64_t> counter = whole_number<std::uint64_t>(*value);
            if (!counter) {
                return refused("the counter must be a whole number");
            }
            settings.counter = *counter;
            has_counter = true;
        } else if (same_ignoring_case(name, "issuer")) {
            settings.issuer.assign(*value);
        }
    }
    if (!has_secret) {
        return refused("the URI has no secret");
    }
    // Steam fixes the length, so digits may be absent or 5 here, a number that the other codes
    // refuse.
    if (settings.steam) {
        if (digits && *digits != STEAM_CODE_LENGTH) {
            return refused("a steam code has 5 characters");
        }
        settings.digits = STEAM_CODE_LENGTH;
    } else if (digits) {
        if (*digits < OTP_LEAST_DIGITS || *digits > OTP_MOST_DIGITS) {
            return refused("digits must be 6 to 10");
        }
        settings.digits = *digits;
    }
    // Without this the default of 0 would stand in for the missing counter, and codes would start
    // over from the first.
    if (settings.kind == OtpKind::Hotp && !has_counter) {
        return refused("a hotp URI needs a counter");
    }
    return {std::move(settings), ""};
}

}  // namespace

OtpParsed parse_otp(std::string_view field) {
    if (field.size() >= SCHEME.size() && same_ignoring_case(field.substr(0, SCHEME.size()), SCHEME)) {
        return parse_uri(field);
    }
    // No base32 secret holds a ':', so this is some other URI, and saying so helps more than a
    // complaint about base32.
    if (field.find(':') != std::string_view::npos) {
        return refused("not an otpauth URI");
    }
    std::optional<Secret> key = base32_decoded(field);
    if (!key) {
        return refused("the secret is not base32");
    }
    OtpSettings settings;
    settings.key = std::move(*key);
    return {std::move(settings), ""};
}

namespace {

// RFC 4226's dynamic truncation of the HMAC of `counter`: 31 bits from
// where its last nibble says; none when the hash is not there.
std::optional<std::uint64_t> truncated_mac(std::string_view key, crypto::HmacHash hash, std::uint64_t counter) {
    char moving[8];
    // The counter is hashed as eight bytes, highest first, so it is filled in from the end:
    // counter 1 becomes seven zero bytes and a 1.
    for (int i = 7; i >= 0; --i) {
        moving[i] = static_cast<char>(counter & 0xff);
        counter >>= 8;
    }
    unsigned char mac[crypto::HMAC_MOST_SIZE];
    const std::size_t length = crypto::hmac(hash, key, std::string_view(moving, sizeof moving), mac);
    if (length == 0) {
        return std::nullopt;
    }
    // The nibble gives 0 to 15, so the four bytes read end at index 18 at the latest, inside even
    // SHA-1's 20 bytes. The mask 0x7f clears the top bit, which keeps the result below 2^31.
    const std::size_t offset = mac[length - 1] & 0x0f;
    const std::uint64_t truncated = (std::uint64_t{mac[offset]} & 0x7f) << 24 | std::uint64_t{mac[offset + 1]} << 16 |
                                    std::uint64_t{mac[offset + 2]} << 8 | std::uint64_t{mac[offset + 3]};
    wipe_memory(mac, sizeof mac);
    return truncated;
}

// Steam's alphabet: no vowels, and none of 0, 1, A, E, I, L, O, S, U, Z.
const std::string_view STEAM_CHARACTERS = "23456789BCDFGHJKMNPQRTVWXY";

}  // namespace

// An empty result means the HMAC could not be made.
Secret hotp_code(std::string_view key, crypto::HmacHash hash, std::uint64_t counter, int digits) {
    const std::optional<std::uint64_t> truncated = truncated_mac(key, hash, counter);
    if (!truncated) {
        return Secret();
    }
    // Kept in 64 bits because ten digits need a modulus of 10^10, more than 32 bits hold.
    std::uint64_t modulus = 1;
    for (int i = 0; i < digits; ++i) {
        modulus *= 10;
    }
    std::uint64_t code = *truncated % modulus;
    Secret shown(static_cast<std::size_t>(digits), '0');
    // Filled from the right, over zeros already in place: a remainder of 42 with six digits writes
    // '2', then '4', and stops, leaving "000042".
    for (std::size_t i = shown.size(); i > 0 && code != 0; --i) {
        shown[i - 1] = static_cast<char>('0' + code % 10);
        code /= 10;
    }
    return shown;
}

// HOTP ignores the time. For TOTP the counter is the number of whole periods since the epoch: 59
// seconds with a period of 30 gives 1. Times before the epoch count as 0.
Secret one_time_code(const OtpSettings& settings, std::int64_t now) {
    const std::uint64_t counter = settings.kind == OtpKind::Hotp ? settings.counter
                                  : now < 0                      ? 0
                                                                 : static_cast<std::uint64_t>(now / settings.period);
    if (!settings.steam) {
        return hotp_code(settings.key, settings.hash, counter, settings.digits);
    }
    const std::optional<std::uint64_t> truncated = truncated_mac(settings.key, settings.hash, counter);
    Secret code;
    // The lowest base-26 digit comes first, and zeros still give a character: 60 is 8, then 2,
    // then zeros, so "B4222". Without an HMAC the loop never runs and the code is empty.
    for (std::uint64_t rest = truncated.value_or(0); truncated && code.size() < STEAM_CODE_LENGTH;
         rest /= STEAM_CHARACTERS.size()) {
        code += STEAM_CHARACTERS[rest % STEAM_CHARACTERS.size()];
    }
    return code;
}

std::int64_t seconds_valid(const OtpSettings& settings, std::int64_t now) {
    const std::int64_t into = now % settings.period;
    // The remainder of a negative time is negative and is moved up by one period. With a period of
    // 30, 59 leaves 1 second and 60 leaves the full 30.
    return settings.period - (into < 0 ? into + settings.period : into);
}

Secret with_counter(std::string_view field, std::uint64_t counter) {
    const std::string number = std::to_string(counter);
    const std::size_t query = field.find('?');
    Secret rewritten;
    rewritten.reserve(field.size() + number.size() + SECRET_RESERVE);
    if (query == std::string_view::npos) {
        rewritten.append(field);
        rewritten.append("?counter=").append(number);
        return rewritten;
    }
    rewritten.append(field.substr(0, query + 1));
    std::string_view parameters = field.substr(query + 1);
    bool set = false;
    for (bool first = true; !parameters.empty(); first = false) {
        const std::size_t end = parameters.find('&');
        const std::string_view parameter = parameters.substr(0, end);
        parameters = end == std::string_view::npos ? std::string_view() : parameters.substr(end + 1);
        if (!first) {
            rewritten += '&';
        }
        const std::string_view name = parameter.substr(0, parameter.find('='));
        // Each counter parameter is rewritten, not just the first, since parse_uri goes by the
        // last one. The name keeps the case it was written in.
        if (same_ignoring_case(name, "counter")) {
            rewritten.append(name).append("=").append(number);
            set = true;
        } else {
            rewritten.append(parameter);
        }
    }
    if (!set) {
        rewritten.append(rewritten.back() == '?' ? "counter=" : "&counter=").append(number);
    }
    return rewritten;
}

Secret counted_furthest(std::string_view kept, std::string_view other) {
    const OtpParsed mine = parse_otp(kept);
    const OtpParsed theirs = parse_otp(other);
    // Keys are compared decoded, so the same secret in another case or spacing still matches. If
    // either field does not parse, is not HOTP, or the other counter is not ahead, the kept text
    // comes back unchanged. With 7 kept and 9 in the other, the result is the kept URI with
    // counter 9.
    if (!mine.settings || !theirs.settings || mine.settings->kind != OtpKind::Hotp ||
        theirs.settings->kind != OtpKind::Hotp || mine.settings->key != theirs.settings->key ||
        theirs.settings->counter <= mine.settings->counter) {
        return Secret(kept);
    }
    return with_counter(kept, theirs.settings->counter);
}

}  // namespace vardeko
