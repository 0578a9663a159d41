/*
 * Wraps libgcrypt's random generator, key derivations, MACs, SHA-1 and ChaCha20-Poly1305 in plain
 * functions over buffers the caller owns. The functions that run an algorithm call initialise()
 * first but do not look at its result, so the program has to check that once before it relies on
 * them. Sealing and opening share Cipher, which takes key, nonce and associated data in that
 * order; the data follows and the tag comes last. Failure is reported as false or 0, except by
 * random_bytes and hmac_sha256, which return nothing.
 */
#include "crypto/crypto.h"

#include <gcrypt.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>

namespace vardeko::crypto {

namespace {

// The library's notes (on Windows its entropy gatherer suggests running
// diskperf) are for developers, never for the user's screen.
void silence(void*, int, const char*, va_list) {}

// Frees the library's handles on every path.
class Cipher {
public:
    Cipher() = default;
    ~Cipher() {
        if (handle_ != nullptr) {
            gcry_cipher_close(handle_);
        }
    }
    // Each object owns its handle alone: a copy would close the same handle a second time.
    Cipher(const Cipher&) = delete;
    Cipher& operator=(const Cipher&) = delete;

    // Stops at the first step the library refuses; the destructor still closes a handle that was
    // opened by then. The associated data has to go in before any of the message, since the tag
    // covers it first.
    bool open(const unsigned char* key, const unsigned char* nonce, std::string_view associated) {
        return gcry_cipher_open(&handle_, GCRY_CIPHER_CHACHA20, GCRY_CIPHER_MODE_POLY1305, GCRY_CIPHER_SECURE) == 0 &&
               gcry_cipher_setkey(handle_, key, AEAD_KEY_SIZE) == 0 &&
               gcry_cipher_setiv(handle_, nonce, AEAD_NONCE_SIZE) == 0 &&
               gcry_cipher_authenticate(handle_, associated.data(), associated.size()) == 0;
    }
    gcry_cipher_hd_t get() const { return handle_; }

private:
    gcry_cipher_hd_t handle_ = nullptr;
};

}  // namespace

bool initialise() {
    // The lambda runs on the first call only. Threads that arrive meanwhile wait for it, and later
    // calls get the stored answer, a failure included.
    static const bool ready = [] {
        // The version check initialises the library: it comes before any
        // other call into it.
        if (gcry_check_version(MINIMUM_LIBRARY_VERSION) == nullptr) {
            return false;
        }
        gcry_set_log_handler(silence, nullptr);
        // Keys and plaintexts live in vardeko's own wiping allocator; the
        // library's locked pool would need a memory lock the user may not
        // be allowed.
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        // Has to follow the settings above: it tells the library that its setup is over.
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    return ready;
}

bool fips_mode() {
    initialise();
    return gcry_fips_mode_active() != 0;
}

// The test returns 0 for an algorithm that is built in and not disabled.
bool offers_chacha20_poly1305() {
    initialise();
    return gcry_cipher_test_algo(GCRY_CIPHER_CHACHA20) == 0;
}

void random_bytes(void* out, std::size_t size) {
    initialise();
    gcry_randomize(out, size, GCRY_STRONG_RANDOM);
}

const char* library_version() {
    // With no argument the check only reports the version.
    return gcry_check_version(nullptr);
}

bool argon2id(std::string_view password, std::string_view salt, const Argon2Parameters& parameters,
              unsigned char* out, std::size_t size) {
    initialise();
    // The library reads these by position: output length, passes, memory in KiB, lanes. The length
    // here and the one given to gcry_kdf_final must agree, so both come from `size`.
    const unsigned long settings[4] = {static_cast<unsigned long>(size), parameters.passes, parameters.memory_kib,
                                       parameters.lanes};
    gcry_kdf_hd_t handle = nullptr;
    // The two null and zero pairs at the end mean no secret key and no associated data.
    if (gcry_kdf_open(&handle, GCRY_KDF_ARGON2, GCRY_KDF_ARGON2ID, settings, 4, password.data(), password.size(),
                      salt.data(), salt.size(), nullptr, 0, nullptr, 0) != 0) {
        return false;
    }
    // Without thread callbacks (the null) the lanes are computed one after another in this thread:
    // more lanes do not make it faster.
    const bool derived = gcry_kdf_compute(handle, nullptr) == 0 && gcry_kdf_final(handle, size, out) == 0;
    gcry_kdf_close(handle);
    return derived;
}

// There is no result to check: a failure shows only as a value that fails its comparison.
void hmac_sha256(std::string_view key, std::string_view data, unsigned char (&out)[HMAC_SIZE]) {
    initialise();
    gcry_mac_hd_t handle = nullptr;
    std::size_t length = HMAC_SIZE;
    if (gcry_mac_open(&handle, GCRY_MAC_HMAC_SHA256, GCRY_MAC_FLAG_SECURE, nullptr) != 0 ||
        gcry_mac_setkey(handle, key.data(), key.size()) != 0 || gcry_mac_write(handle, data.data(), data.size()) != 0 ||
        gcry_mac_read(handle, out, &length) != 0) {
        // Never matches a stored value: all zeros would, for a file of zeros.
        gcry_randomize(out, HMAC_SIZE, GCRY_WEAK_RANDOM);
    }
    gcry_mac_close(handle);
}

std::size_t hmac(HmacHash hash, std::string_view key, std::string_view data, unsigned char (&out)[HMAC_MOST_SIZE]) {
    initialise();
    const int algorithm = hash == HmacHash::Sha1     ? GCRY_MAC_HMAC_SHA1
                          : hash == HmacHash::Sha256 ? GCRY_MAC_HMAC_SHA256
                                                     : GCRY_MAC_HMAC_SHA512;
    gcry_mac_hd_t handle = nullptr;
    // 20, 32 or 64 bytes, by the hash. Only that many bytes of `out` are written, so the caller
    // must go by the returned length and not by the size of the array.
    std::size_t length = gcry_mac_get_algo_maclen(algorithm);
    const bool made = gcry_mac_open(&handle, algorithm, GCRY_MAC_FLAG_SECURE, nullptr) == 0 &&
                      gcry_mac_setkey(handle, key.data(), key.size()) == 0 &&
                      gcry_mac_write(handle, data.data(), data.size()) == 0 &&
                      gcry_mac_read(handle, out, &length) == 0;
    gcry_mac_close(handle);
    return made ? length : 0;
}

bool sha1(std::string_view data, unsigned char (&out)[SHA1_SIZE]) {
    initialise();
    gcry_md_hd_t handle = nullptr;
    if (gcry_md_open(&handle, GCRY_MD_SHA1, GCRY_MD_FLAG_SECURE) != 0) {
        return false;
    }
    gcry_md_write(handle, data.data(), data.size());
    // The digest lies in the handle's own buffer, so it is copied out before the handle is closed.
    const unsigned char* digest = gcry_md_read(handle, GCRY_MD_SHA1);
    if (digest != nullptr) {
        std::memcpy(out, digest, SHA1_SIZE);
    }
    gcry_md_close(handle);
    return digest != nullptr;
}

// Gathers the differing bits of all bytes and looks at them only at the end, with no early exit.
// 0x41 against 0x43 leaves 0x02 in `difference`, and no later byte can clear it. A size of 0
// compares equal.
bool equal_in_constant_time(const unsigned char* left, const unsigned char* right, std::size_t size) {
    unsigned char difference = 0;
    for (std::size_t i = 0; i < size; ++i) {
        difference = static_cast<unsigned char>(difference | (left[i] ^ right[i]));
    }
    return difference == 0;
}

// The whole message goes through in one call, so it is marked as final beforehand. `data` is
// overwritten with the ciphertext and the tag is written last: after false, neither is to be used.
// A nonce must not serve twice under the same key.
bool aead_seal(const unsigned char* key, const unsigned char* nonce, std::string_view associated, char* data,
               std::size_t size, unsigned char* tag) {
    initialise();
    Cipher cipher;
    return cipher.open(key, nonce, associated) && gcry_cipher_final(cipher.get()) == 0 &&
           gcry_cipher_encrypt(cipher.get(), data, size, nullptr, 0) == 0 &&
           gcry_cipher_gettag(cipher.get(), tag, AEAD_TAG_SIZE) == 0;
}

bool aead_open(const unsigned char* key, const unsigned char* nonce, std::string_view associated, char* data,
               std::size_t size, const unsigned char* tag, std::size_t piece,
               const std::function<bool(std::size_t decrypted)>& decrypted) {
    initialise();
    Cipher cipher;
    if (!cipher.open(key, nonce, associated)) {
        return false;
    }
    // With 150 bytes and pieces of 64, the lengths are 64, 64 and 22, and `decrypted` is told 64,
    // 128 and 150. `piece` must not be 0, or `done` would never advance.
    for (std::size_t done = 0; done < size;) {
        const std::size_t length = std::min(piece, size - done);
        // The order matters: the last piece is announced before it is decrypted, and `done` grows
        // only after the decryption that uses it as an offset.
        if ((done + length == size && gcry_cipher_final(cipher.get()) != 0) ||
            gcry_cipher_decrypt(cipher.get(), data + done, length, nullptr, 0) != 0 || !decrypted(done += length)) {
            return false;
        }
    }
    // Empty data skips the loop and never calls `decrypted`, so the end is announced here; its tag
    // is still checked.
    return (size > 0 || gcry_cipher_final(cipher.get()) == 0) &&
           gcry_cipher_checktag(cipher.get(), tag, AEAD_TAG_SIZE) == 0;
}

bool pbkdf2_sha256(std::string_view password, std::string_view salt, unsigned long iterations, unsigned char* out,
                   std::size_t size) {
    initialise();
    return gcry_kdf_derive(password.data(), password.size(), GCRY_KDF_PBKDF2, GCRY_MD_SHA256, salt.data(),
                           salt.size(), iterations, size, out) == 0;
}

}  // namespace vardeko::crypto
