#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <gcrypt.h>

#include <cctype>
#include <cstring>
#include <string>

#include "crypto/bcrypt_pbkdf.h"
#include "crypto/blowfish.h"
#include "crypto/crypto.h"
#include "platform/terminal_clipboard.h"
#include "ssh/private_keys.h"
#include "ssh/ssh_wire.h"
#include "ssh_key_samples.h"

using namespace vardeko;

namespace {

std::string base64(std::string_view bytes) {
    const Secret encoded = base64_of(bytes);
    return std::string(encoded.data(), encoded.size());
}

std::string hex(const unsigned char* bytes, std::size_t size) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += DIGITS[bytes[i] >> 4];
        text += DIGITS[bytes[i] & 0x0f];
    }
    return text;
}

class EachSample : public ::testing::TestWithParam<KeySample> {};

TEST_P(EachSample, GivesThePublicKeyTheToolThatMadeItGives) {
    const KeySample& sample = GetParam();
    const KeyRead read = read_private_key(sample.file, sample.encrypted ? SAMPLE_PASSPHRASE : "");
    ASSERT_TRUE(read.key) << read.reason;
    EXPECT_EQ(read.key->type, sample.type);
    EXPECT_EQ(base64(read.key->public_blob), sample.public_key);
    EXPECT_EQ(read.key->comment, sample.comment);
    // What the agent is sent starts with the type, as its public half does.
    WireReader fields(read.key->private_fields);
    EXPECT_EQ(fields.string(), sample.type);
}

TEST_P(EachSample, EncryptedOnesWantTheRightPassphrase) {
    const KeySample& sample = GetParam();
    if (!sample.encrypted) {
        // A passphrase given for a plain key is not needed, and no harm.
        EXPECT_TRUE(read_private_key(sample.file, "not needed").key);
        return;
    }
    EXPECT_EQ(read_private_key(sample.file, "").problem, KeyProblem::NeedsPassphrase);
    const KeyRead wrong = read_private_key(sample.file, "battery stapler");
    EXPECT_EQ(wrong.problem, KeyProblem::WrongPassphrase) << wrong.reason;
}

INSTANTIATE_TEST_SUITE_P(PrivateKeys, EachSample, ::testing::ValuesIn(KEY_SAMPLES),
                         [](const ::testing::TestParamInfo<KeySample>& sample) {
                             std::string name;
                             for (const char c : sample.param.name) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

TEST(PrivateKeys, AnEd25519KeyGoesToTheAgentAsItsFileHoldsIt) {
    // In OpenSSH's format the private section is the agent's own order:
    // type, public key, the 64 bytes of seed and public key, comment.
    const KeyRead read = read_private_key(KEY_SAMPLES[0].file, "");
    ASSERT_TRUE(read.key);
    WireReader fields(read.key->private_fields);
    fields.string();
    const auto public_key = fields.string();
    const auto secret = fields.string();
    ASSERT_TRUE(secret);
    EXPECT_TRUE(fields.rest().empty());
    EXPECT_EQ(secret->size(), 64u);
    EXPECT_EQ(secret->substr(32), *public_key);
    EXPECT_EQ(key_fingerprint(*read.key), FIRST_SAMPLE_FINGERPRINT);
    EXPECT_EQ(key_kind(*read.key), "ED25519");
}

// The public half alone would not show a private field in the wrong
// place: OpenSSH's agent even signs right with a wrong iqmp, since OpenSSL
// checks its result and falls back, where other agents would not.
TEST(PrivateKeys, APemRsaKeyGoesToTheAgentWithTheFieldsSshKeygenFindsInIt) {
    const KeyRead pem = read_private_key(KEY_SAMPLES[3].file, "");
    const KeyRead rewritten = read_private_key(RSA_PEM_REWRITTEN, "");
    ASSERT_TRUE(pem.key);
    ASSERT_TRUE(rewritten.key);
    EXPECT_TRUE(pem.key->private_fields == rewritten.key->private_fields);
}

TEST(PrivateKeys, WhatIsNoUsableKeySaysWhy) {
    const std::string openssh(KEY_SAMPLES[0].file);
    std::string cut = openssh;
    cut.erase(cut.find("\n") + 20, 40);
    std::string line_ends = openssh;
    for (std::size_t at = line_ends.find('\n'); at != std::string::npos; at = line_ends.find('\n', at + 2)) {
        line_ends.replace(at, 1, "\r\n");
    }
    struct Case {
        std::string file;
        KeyProblem problem;
        std::string reason_holds;
    };
    const Case cases[] = {
        {"ssh-ed25519 " + std::string(KEY_SAMPLES[0].public_key) + " alice@laptop\n", KeyProblem::NotAKey,
         "public key"},
        {"PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\n", KeyProblem::NotAKey, "PuTTY"},
        {"just some notes\n", KeyProblem::NotAKey, "not a private key file"},
        {cut, KeyProblem::Damaged, ""},
        {std::string(TRIPLE_DES_KEY), KeyProblem::Unsupported, "3des-cbc"},
        {"-----BEGIN DSA PRIVATE KEY-----\nMIIBuwIBAAKBgQ==\n-----END DSA PRIVATE KEY-----\n",
         KeyProblem::Unsupported, "DSA"},
    };
    for (const Case& one : cases) {
        const KeyRead read = read_private_key(one.file, SAMPLE_PASSPHRASE);
        EXPECT_FALSE(read.key) << one.file;
        EXPECT_EQ(read.problem, one.problem) << one.file << ": " << read.reason;
        EXPECT_THAT(read.reason, ::testing::HasSubstr(one.reason_holds));
    }
    // A file saved on Windows, with text around the armour, still reads.
    EXPECT_TRUE(read_private_key("Bag Attributes\r\n" + line_ends, "").key);
}

TEST(PrivateKeys, AnRsaModulusTooShortForAnyAgentIsRefusedAsSuch) {
    const std::string small(64, '\x7f');
    const KeyRead read = rsa_key(small, "\x01\x00\x01", small, small, small, small, "");
    EXPECT_EQ(read.problem, KeyProblem::Unsupported);
    EXPECT_THAT(read.reason, ::testing::HasSubstr("511 bits"));
}

// Published vectors of bcrypt_pbkdf (those of the python bcrypt package's
// tests, from OpenBSD's), and one of 48 bytes, the size OpenSSH derives
// for aes256-ctr, which spreads its bytes over two blocks, computed with
// that package.
TEST(BcryptPbkdf, GivesThePublishedVectors) {
    struct Vector {
        std::string_view password;
        std::string_view salt;
        std::uint32_t rounds;
        std::string_view key;
    };
    const Vector vectors[] = {
        {"password", "salt", 4, "5bbf0cc293587f1c3635555c27796598d47e579071bf427e9d8fbe842aba34d9"},
        {{"password\0", 9}, {"salt\0", 5}, 4, "7410e44cf4fa07bfaac8a928b1727fac"},
        {"\x0d\xb3\xac\x94\xb3\xee\x53\x28\x4f\x4a\x22\x89\x3b\x3c\x24\xae",
         "\x3a\x62\xf0\xf0\xdb\xce\xf8\x23\xcf\xcc\x85\x48\x56\xea\x10\x28", 8, "204438175eee7ce136c91b49a67923ff"},
        {"password", "salt", 16,
         "c339d704ec235f27690d3f12167c05a55bf86d572f270adbf9fe04c379da5f8c7942a939245dbb39ebe26fc2bd19b88b"},
    };
    for (const Vector& vector : vectors) {
        unsigned char key[64];
        const std::size_t size = vector.key.size() / 2;
        ASSERT_TRUE(crypto::bcrypt_pbkdf(vector.password, vector.salt, vector.rounds, key, size));
        EXPECT_EQ(hex(key, size), vector.key);
    }
    unsigned char key[48];
    EXPECT_FALSE(crypto::bcrypt_pbkdf("password", "salt", 0, key, sizeof key));
    EXPECT_FALSE(crypto::bcrypt_pbkdf("password", "", 16, key, sizeof key));
    EXPECT_FALSE(crypto::bcrypt_pbkdf("password", "salt", crypto::BCRYPT_PBKDF_MOST_ROUNDS + 1, key, sizeof key));
}

// Blowfish as the program writes it is Blowfish: the standard key schedule
// over pi's digits encrypts as libgcrypt's own does, and decrypts back.
TEST(Blowfish, EncryptsAsLibgcryptDoes) {
    ASSERT_TRUE(crypto::initialise());
    const std::string_view keys[] = {std::string_view("\0\0\0\0\0\0\0\0", 8), "\xff\xff\xff\xff\xff\xff\xff\xff",
                                     "a key of some length, past 16 bytes"};
    for (const std::string_view key : keys) {
        crypto::BlowfishState state;
        state.expand(reinterpret_cast<const unsigned char*>(key.data()), key.size());
        unsigned char block[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
        std::uint32_t left = 0x01234567;
        std::uint32_t right = 0x89abcdef;
        state.encrypt(left, right);
        gcry_cipher_hd_t handle = nullptr;
        ASSERT_EQ(gcry_cipher_open(&handle, GCRY_CIPHER_BLOWFISH, GCRY_CIPHER_MODE_ECB, 0), 0u);
        ASSERT_EQ(gcry_cipher_setkey(handle, key.data(), key.size()), 0u);
        ASSERT_EQ(gcry_cipher_encrypt(handle, block, sizeof block, nullptr, 0), 0u);
        gcry_cipher_close(handle);
        const std::uint32_t expected_left = std::uint32_t(block[0]) << 24 | std::uint32_t(block[1]) << 16 |
                                            std::uint32_t(block[2]) << 8 | block[3];
        const std::uint32_t expected_right = std::uint32_t(block[4]) << 24 | std::uint32_t(block[5]) << 16 |
                                             std::uint32_t(block[6]) << 8 | block[7];
        EXPECT_EQ(left, expected_left);
        EXPECT_EQ(right, expected_right);
        state.decrypt(left, right);
        EXPECT_EQ(left, 0x01234567u);
        EXPECT_EQ(right, 0x89abcdefu);
    }
    // Eric Young's first vector: the zero key and block.
    crypto::BlowfishState zero;
    const unsigned char zero_key[8] = {};
    zero.expand(zero_key, sizeof zero_key);
    std::uint32_t left = 0;
    std::uint32_t right = 0;
    zero.encrypt(left, right);
    EXPECT_EQ(left, 0x4ef99745u);
    EXPECT_EQ(right, 0x6198dd78u);
}

}  // namespace
