// One-time codes against the published tables of RFC 6238 and RFC 4226,
// and the otp fields taken and refused with their reasons.

#include "vault/otp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace vardeko;
using crypto::HmacHash;

namespace {

// Copies the bytes into a std::string so that gtest can compare a Secret with a literal and print
// it on failure. The length comes from the iterators, so a zero byte inside a key would not cut
// the comparison short.
std::string plain(const Secret& secret) {
    return std::string(secret.begin(), secret.end());
}

// RFC 6238's seeds: "12345678901234567890", repeated to 32 and 64 bytes.
const std::string SHA1_SEED = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
// 32 bytes are 256 bits: 48 symbols carry the first 30 bytes, GEZA the last two ("12") with four
// zero bits to spare, and four padding signs fill the group of eight.
const std::string SHA256_SEED = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA====";
// 64 bytes take 103 symbols and one padding sign. The last group holds the four bytes "1234" in
// seven symbols, with three zero bits left over.
const std::string SHA512_SEED = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBV"
                                "GY3TQOJQGEZDGNA=";

}  // namespace

// Runs the whole path from URI text through parse_otp to one_time_code, so a fault in the base32
// decoding, the parameters or the hash shows as a wrong code.
TEST(OneTimeCode, GivesRfc6238sTable) {
    struct Case {
        std::string uri;
        // The table's last time, 20000000000, does not fit in 32 bits, so the time must stay 64
        // bits wide here and in one_time_code.
        std::int64_t time;
        std::string code;
    };
    // No period is given here, so these rows also rest on the default of 30 seconds. Time 59 is
    // then counter 1, whose ten-digit value 1094287082 cut to eight digits is 94287082.
    const std::string sha1 = "otpauth://totp/RFC?digits=8&secret=" + SHA1_SEED;
    const std::string sha256 = "otpauth://totp/RFC?algorithm=SHA256&digits=8&secret=" + SHA256_SEED;
    const std::string sha512 = "otpauth://totp/RFC?algorithm=SHA512&digits=8&period=30&secret=" + SHA512_SEED;
    const Case cases[] = {
        {sha1, 59, "94287082"},          {sha1, 1111111109, "07081804"},   {sha1, 1111111111, "14050471"},
        {sha1, 1234567890, "89005924"},  {sha1, 2000000000, "69279037"},   {sha1, 20000000000, "65353130"},
        {sha256, 59, "46119246"},        {sha256, 1111111109, "68084774"}, {sha256, 1111111111, "67062674"},
        {sha256, 1234567890, "91819424"}, {sha256, 2000000000, "90698825"}, {sha256, 20000000000, "77737706"},
        {sha512, 59, "90693936"},        {sha512, 1111111109, "25091201"}, {sha512, 1111111111, "99943326"},
        {sha512, 1234567890, "93441116"}, {sha512, 2000000000, "38618901"}, {sha512, 20000000000, "47863826"},
    };
    for (const Case& c : cases) {
        // Forty characters reach past the algorithm parameter, which is enough to tell the three
        // URIs apart in a failure message.
        SCOPED_TRACE(c.uri.substr(0, 40) + " at " + std::to_string(c.time));
        const OtpParsed parsed = parse_otp(c.uri);
        // The next line dereferences settings, so a refused URI has to end the test here, with the
        // parser's reason in the message.
        ASSERT_TRUE(parsed.settings) << parsed.problem;
        EXPECT_EQ(plain(one_time_code(*parsed.settings, c.time)), c.code);
    }
}

TEST(OneTimeCode, GivesRfc4226sTable) {
    // The index is the counter: codes[7] is also what the hotp URI below must give.
    const std::string codes[] = {"755224", "287082", "359152", "969429", "338314",
                                 "254676", "287922", "162583", "399871", "520489"};
    for (std::uint64_t counter = 0; counter < 10; ++counter) {
        // hotp_code takes the key as raw bytes, while a URI carries the same key in base32.
        EXPECT_EQ(plain(hotp_code("12345678901234567890", HmacHash::Sha1, counter, 6)), codes[counter])
            << "counter " << counter;
    }
    // The same through a hotp URI: the counter, not the time, picks it.
    const OtpParsed parsed = parse_otp("otpauth://hotp/RFC?secret=" + SHA1_SEED + "&counter=7");
    ASSERT_TRUE(parsed.settings) << parsed.problem;
    // Read as a time, 1234567890 would pick counter 41152263 at 30 seconds a step. Getting the
    // code of counter 7 shows that the time is ignored for hotp.
    EXPECT_EQ(plain(one_time_code(*parsed.settings, 1234567890)), "162583");
}

// Steam's five characters come from the same 31 bits as RFC 4226's codes
// (its Appendix D: 0x4c93cf18 at counter 0, 0x41397eea at 1), written in
// Steam's alphabet, lowest place first.
TEST(OneTimeCode, GivesSteamsCodesFromTheSameBits) {
    const OtpParsed parsed =
        parse_otp("otpauth://totp/Steam:me?secret=" + SHA1_SEED + "&period=30&digits=5&issuer=Steam&encoder=steam");
    ASSERT_TRUE(parsed.settings) << parsed.problem;
    EXPECT_TRUE(parsed.settings->steam);
    // Time 29 is still counter 0. 0x4c93cf18 is 1284755224, and dividing by 26 again and again
    // leaves the remainders 12, 12, 3, 11, 3, which are written G, G, 5, F, 5.
    EXPECT_EQ(plain(one_time_code(*parsed.settings, 29)), "GG5F5");
    EXPECT_EQ(plain(one_time_code(*parsed.settings, 59)), "PV9M4");
    // Without digits it is five characters all the same; with others, not
    // a Steam code.
    EXPECT_TRUE(parse_otp("otpauth://totp/S?secret=" + SHA1_SEED + "&encoder=steam").settings);
    EXPECT_EQ(parse_otp("otpauth://totp/S?secret=" + SHA1_SEED + "&encoder=steam&digits=6").problem,
              "a steam code has 5 characters");
    // An unknown encoder is refused, unlike an unknown parameter such as image, which is passed
    // over: the encoder decides how the code is written.
    EXPECT_EQ(parse_otp("otpauth://totp/S?secret=" + SHA1_SEED + "&encoder=base26").problem,
              "the only encoder is steam");
}

// The truncated value has 31 bits, at most 2147483647, so ten digits show it whole and any shorter
// value must be padded on the left.
TEST(OneTimeCode, KeepsItsLeadingZerosUpToTenDigits) {
    // RFC 4226's counter 1 truncates to 1094287082, counter 8 to 0x2823443f.
    EXPECT_EQ(plain(hotp_code("12345678901234567890", HmacHash::Sha1, 1, 10)), "1094287082");
    // 0x2823443f is 673399871, nine digits, so the tenth is a zero in front.
    EXPECT_EQ(plain(hotp_code("12345678901234567890", HmacHash::Sha1, 8, 10)), "0673399871");
    // RFC 6238's SHA1 code at 1111111109 begins with a zero.
    EXPECT_EQ(plain(hotp_code("12345678901234567890", HmacHash::Sha1, 1111111109 / 30, 8)), "07081804");
}

// The result is the period less the time already spent in the current step, so it runs from the
// full period down to 1 and does not reach 0: at 60 a new step has begun and 30 seconds remain.
TEST(OneTimeCode, SaysHowManySecondsTheCodeHolds) {
    OtpSettings settings;
    EXPECT_EQ(seconds_valid(settings, 0), 30);
    EXPECT_EQ(seconds_valid(settings, 59), 1);
    EXPECT_EQ(seconds_valid(settings, 60), 30);
    EXPECT_EQ(seconds_valid(settings, 1111111093), 17);
    settings.period = 60;
    // 1111111109 is 29 seconds into its step at either period. With 60 that leaves 31 where 30
    // would leave 1, so the settings' own period is what counts.
    EXPECT_EQ(seconds_valid(settings, 1111111109), 31);
}

TEST(OtpField, TakesUrisAndBareSecretsAsAuthenticatorsWriteThem) {
    struct Case {
        std::string field;
        OtpKind kind;
        std::string key;
        HmacHash hash;
        int digits;
        std::int64_t period;
        std::uint64_t counter;
        std::string label;
        std::string issuer;
    };
    // Ten bytes, which fill 16 base32 symbols exactly and need no padding. The last four are not
    // ASCII, so the key has to come through as binary.
    const std::string hello = "Hello!\xde\xad\xbe\xef";
    // A bare secret takes the defaults: totp, SHA1, 6 digits, 30 seconds. The rows with 10 digits
    // and with periods 1 and 86400 are the last values accepted; the refusal test below holds
    // their neighbours 11, 0 and 86401. The label is percent-decoded and keeps its issuer prefix.
    const Case cases[] = {
        {"JBFHX9CSUMMI2IFV", OtpKind::Totp, hello, HmacHash::Sha1, 6, 30, 0, "", ""},
        // Apps show the secret in groups, in either case.
        {"jbsw y3dp ehpk 3pxp", OtpKind::Totp, hello, HmacHash::Sha1, 6, 30, 0, "", ""},
        {"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA", OtpKind::Totp, "12345678901234567890123456789012", HmacHash::Sha1, 6,
         30, 0, "", ""},
        {"otpauth://totp/ACME%20Co:john@example.com?secret=JBFHX9CSUMMI2IFV&issuer=ACME%20Co&algorithm=sha512"
         "&digits=8&period=60",
         OtpKind::Totp, hello, HmacHash::Sha512, 8, 60, 0, "ACME Co:john@example.com", "ACME Co"},
        {"OTPAUTH://TOTP/x?SECRET=jbakq3syrdoz7pza&Algorithm=SHA256", OtpKind::Totp, hello, HmacHash::Sha256, 6, 30,
         0, "x", ""},
        // Padding written as percent-encoding, parameters it does not know.
        {"otpauth://totp/x?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA%3D%3D%3D%3D&image=https%3A%2F%2Fa.example",
         OtpKind::Totp, "12345678901234567890123456789012", HmacHash::Sha1, 6, 30, 0, "x", ""},
        {"otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&digits=10&period=1", OtpKind::Totp, hello, HmacHash::Sha1, 10, 1, 0,
         "x", ""},
        {"otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&digits=6&period=86400", OtpKind::Totp, hello, HmacHash::Sha1, 6,
         86400, 0, "x", ""},
        {"otpauth://hotp/x?secret=JBFHX9CSUMMI2IFV&counter=0", OtpKind::Hotp, hello, HmacHash::Sha1, 6, 30, 0, "x",
         ""},
        {"otpauth://hotp/?counter=18446744073709551615&secret=JBFHX9CSUMMI2IFV", OtpKind::Hotp, hello,
         HmacHash::Sha1, 6, 30, 18446744073709551615u, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        const OtpParsed parsed = parse_otp(c.field);
        ASSERT_TRUE(parsed.settings) << parsed.problem;
        const OtpSettings& settings = *parsed.settings;
        EXPECT_EQ(settings.kind, c.kind);
        EXPECT_EQ(plain(settings.key), c.key);
        EXPECT_EQ(settings.hash, c.hash);
        EXPECT_EQ(settings.digits, c.digits);
        EXPECT_EQ(settings.period, c.period);
        EXPECT_EQ(settings.counter, c.counter);
        EXPECT_EQ(settings.label, c.label);
        EXPECT_EQ(settings.issuer, c.issuer);
    }
}

TEST(OtpField, RefusesWhatNoCodeCanBeMadeFromAndSaysWhy) {
    struct Case {
        std::string field;
        std::string problem;
    };
    // This URI parses as it stands, so in the rows that append to it the added parameter is what
    // gets refused.
    const std::string uri = "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV";
    // A parameter that is present but empty is an error, not a default: "digits=" is refused, and
    // "secret=" gives another reason than no secret at all. The counter 18446744073709551616 is
    // one past 64 bits and must not wrap to 0. A broken escape in the label refuses the URI even
    // though the secret is good.
    const Case cases[] = {
        {"JBRUF4RFHVWA9RB8", "the secret is not base32"},
        {"", "the secret is not base32"},
        // Three symbols hold no whole byte past the first.
        {"ABC", "the secret is not base32"},
        // Nor do a last group's one or six: no encoder ends a secret so,
        // and taking the bits there are would give codes of another key.
        {"JBSWY3DPEHPK3P", "the secret is not base32"},
        {"JBSWY3DPE", "the secret is not base32"},
        {"JBSWY3DP=EHPK", "the secret is not base32"},
        {"otpauth://totp/x?secret=JBSW-Y3DP", "the secret is not base32"},
        {"https://example.com/?secret=JBFHX9CSUMMI2IFV", "not an otpauth URI"},
        {"otpauth:/totp/x?secret=JBFHX9CSUMMI2IFV", "not an otpauth URI"},
        {"otpauth://steam/x?secret=JBFHX9CSUMMI2IFV", "the type must be totp or hotp"},
        {uri + "&digits=5", "digits must be 6 to 10"},
        {uri + "&digits=11", "digits must be 6 to 10"},
        {uri + "&digits=", "digits must be 6 to 10"},
        {uri + "&digits=six", "digits must be 6 to 10"},
        {uri + "&period=0", "the period must be 1 to 86400 seconds"},
        {uri + "&period=86401", "the period must be 1 to 86400 seconds"},
        {uri + "&period=-30", "the period must be 1 to 86400 seconds"},
        {uri + "&algorithm=MD5", "the algorithm must be SHA1, SHA256 or SHA512"},
        {uri + "&algorithm=SHA-1", "the algorithm must be SHA1, SHA256 or SHA512"},
        {"otpauth://hotp/x?secret=JBFHX9CSUMMI2IFV", "a hotp URI needs a counter"},
        {"otpauth://hotp/x?secret=JBFHX9CSUMMI2IFV&counter=-1", "the counter must be a whole number"},
        {"otpauth://hotp/x?secret=JBFHX9CSUMMI2IFV&counter=18446744073709551616", "the counter must be a whole number"},
        {"otpauth://totp/x?issuer=ACME", "the URI has no secret"},
        {"otpauth://totp/x?secret=", "the secret is not base32"},
        {"otpauth://totp/x%2?secret=JBFHX9CSUMMI2IFV", "the URI holds a broken percent-encoding"},
        {"otpauth://totp/x?secret=JBSW%ZZY3DP", "the URI holds a broken percent-encoding"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        const OtpParsed parsed = parse_otp(c.field);
        // A refusal leaves no settings behind, so a caller can test settings alone and read
        // problem when it is empty.
        EXPECT_FALSE(parsed.settings);
        EXPECT_EQ(parsed.problem, c.problem);
    }
}

TEST(OtpField, WritesTheCounterBackLeavingTheRestAsItWas) {
    struct Case {
        std::string field;
        std::uint64_t counter;
        std::string written;
    };
    // The field is edited as text: %20, the spelling "Counter" and the order of parameters
    // survive, and 9 may grow to 10. A missing counter is appended after "&", after a bare "?", or
    // with a "?" of its own. The number written is the one passed in, with nothing added to it.
    const Case cases[] = {
        {"otpauth://hotp/ACME%20Co?secret=JBSW&counter=7&issuer=I", 8, "otpauth://hotp/ACME%20Co?secret=JBSW&counter=8&issuer=I"},
        {"otpauth://hotp/x?Counter=9&secret=JBSW", 10, "otpauth://hotp/x?Counter=10&secret=JBSW"},
        {"otpauth://hotp/x?secret=JBSW", 1, "otpauth://hotp/x?secret=JBSW&counter=1"},
        {"otpauth://hotp/x?", 1, "otpauth://hotp/x?counter=1"},
        {"otpauth://hotp/x", 1, "otpauth://hotp/x?counter=1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plain(with_counter(c.field, c.counter)), c.written);
    }
}

