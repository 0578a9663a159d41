/*
 * Decrypts the private parts of key files and derives elliptic-curve public keys from private
 * ones, using libgcrypt. cbc_decrypt and ctr_decrypt share one helper, while the two authenticated
 * ciphers report separately whether the library worked and whether the tag matched. Key, block and
 * algorithm choices all follow from FileCipher. The curve functions hold their numbers in EcParts,
 * so that early returns free them too.
 */
#include "crypto/key_file_crypto.h"

#include "crypto/kdbx_crypto.h"

#include <gcrypt.h>

#include <cstring>

namespace vardeko::crypto {

namespace {

// A new FileCipher needs a case here and in key_size_of, and a look at block_size_of, which takes
// all but TripleDes for 16.
int algorithm_of(FileCipher cipher) {
    switch (cipher) {
    case FileCipher::Aes128:
        return GCRY_CIPHER_AES128;
    case FileCipher::Aes192:
        return GCRY_CIPHER_AES192;
    case FileCipher::Aes256:
        return GCRY_CIPHER_AES256;
    case FileCipher::TripleDes:
        return GCRY_CIPHER_3DES;
    }
    // Reached only by a value outside the enumeration; the library then refuses to open the
    // cipher.
    return GCRY_CIPHER_NONE;
}

// `key` must hold key_size_of(cipher) bytes and `iv` block_size_of(cipher) bytes: no lengths are
// passed to check them by. In counter mode `iv` is the first counter block.
bool decrypt(FileCipher cipher, int mode, const unsigned char* key, const unsigned char* iv, Secret& data) {
    initialise();
    gcry_cipher_hd_t handle = nullptr;
    if (gcry_cipher_open(&handle, algorithm_of(cipher), mode, GCRY_CIPHER_SECURE) != 0) {
        return false;
    }
    const bool iv_set = mode == GCRY_CIPHER_MODE_CTR ? gcry_cipher_setctr(handle, iv, block_size_of(cipher)) == 0
                                                     : gcry_cipher_setiv(handle, iv, block_size_of(cipher)) == 0;
    const bool done = gcry_cipher_setkey(handle, key, key_size_of(cipher)) == 0 && iv_set &&
                      gcry_cipher_decrypt(handle, data.data(), data.size(), nullptr, 0) == 0;
    gcry_cipher_close(handle);
    return done;
}

// Frees the library's context and numbers on every path; the library
// wipes a number's limbs as it frees them.
struct EcParts {
    gcry_ctx_t context = nullptr;
    gcry_mpi_t d = nullptr;
    gcry_mpi_t point = nullptr;
    ~EcParts() {
        gcry_mpi_release(point);
        gcry_mpi_release(d);
        gcry_ctx_release(context);
    }
};

// The public key of `d` on `curve`, as the library encodes the point it
// gives under `name`. The scalar goes into the curve's context as a
// number, never into an S-expression, which the library frees unwiped.
bool public_of(const char* curve, std::string_view d, const char* name, Secret& out) {
    initialise();
    EcParts parts;
    // `d` is read as an unsigned big-endian number, so leading zero bytes do not change it.
    if (gcry_mpi_ec_new(&parts.context, nullptr, curve) != 0 ||
        gcry_mpi_scan(&parts.d, GCRYMPI_FMT_USG, d.data(), d.size(), nullptr) != 0 ||
        gcry_mpi_ec_set_mpi("d", parts.d, parts.context) != 0) {
        return false;
    }
    // Asking for the public point makes the library compute it from the `d` just set. The 1 asks
    // for a copy, which EcParts releases.
    parts.point = gcry_mpi_ec_get_mpi(name, parts.context, 1);
    if (parts.point == nullptr) {
        return false;
    }
    // An opaque number is a ready-made byte string whose length is kept in bits, rounded up here:
    // 256 bits give 32 bytes, 257 give 33. The bytes belong to `point`, so they are copied before
    // it is released.
    if (gcry_mpi_get_flag(parts.point, GCRYMPI_FLAG_OPAQUE)) {
        unsigned int bits = 0;
        const void* bytes = gcry_mpi_get_opaque(parts.point, &bits);
        out.assign(static_cast<const char*>(bytes), (bits + 7) / 8);
        return true;
    }
    std::size_t size = 0;
    // The first print has no buffer and only measures; the second fills `out`. This format drops
    // leading zero bytes, which costs an uncompressed point nothing, as it begins with 04: on
    // P-256 it has 1 + 32 + 32 = 65 bytes.
    if (gcry_mpi_print(GCRYMPI_FMT_USG, nullptr, 0, &size, parts.point) != 0) {
        return false;
    }
    out.assign(size, '\0');
    return gcry_mpi_print(GCRYMPI_FMT_USG, reinterpret_cast<unsigned char*>(out.data()), size, &size,
                          parts.point) == 0;
}

}  // namespace

std::size_t key_size_of(FileCipher cipher) {
    switch (cipher) {
    case FileCipher::Aes128:
        return 16;
    case FileCipher::Aes192:
        return 24;
    case FileCipher::Aes256:
        return 32;
    case FileCipher::TripleDes:
        return 24;
    }
    return 0;
}

std::size_t block_size_of(FileCipher cipher) {
    return cipher == FileCipher::TripleDes ? 8 : 16;
}

bool cbc_decrypt(FileCipher cipher, const unsigned char* key, const unsigned char* iv, Secret& data) {
    // 24 bytes pass for TripleDes, as three blocks of 8, but not for AES, whose blocks have 16.
    if (data.empty() || data.size() % block_size_of(cipher) != 0) {
        return false;
    }
    return decrypt(cipher, GCRY_CIPHER_MODE_CBC, key, iv, data);
}

// Counter mode needs no whole blocks, so any length is taken. Nothing here shows a wrong key: the
// data simply comes out as noise.
bool ctr_decrypt(FileCipher cipher, const unsigned char* key, const unsigned char* iv, Secret& data) {
    return decrypt(cipher, GCRY_CIPHER_MODE_CTR, key, iv, data);
}

// The result tells only whether the library worked. `data` is decrypted before its tag is checked,
// so it may be used only when `authentic` is true as well.
bool gcm_open(FileCipher cipher, const unsigned char* key, const unsigned char* iv, Secret& data,
              const unsigned char* tag, bool& authentic) {
    initialise();
    authentic = false;
    gcry_cipher_hd_t handle = nullptr;
    if (gcry_cipher_open(&handle, algorithm_of(cipher), GCRY_CIPHER_MODE_GCM, GCRY_CIPHER_SECURE) != 0) {
        return false;
    }
    const bool done = gcry_cipher_setkey(handle, key, key_size_of(cipher)) == 0 &&
                      gcry_cipher_setiv(handle, iv, GCM_IV_SIZE) == 0 &&
                      gcry_cipher_decrypt(handle, data.data(), data.size(), nullptr, 0) == 0;
    authentic = done && gcry_cipher_checktag(handle, tag, AEAD_FILE_TAG_SIZE) == 0;
    gcry_cipher_close(handle);
    return done;
}

// The tag is checked over the ciphertext first, and `data` is decrypted only if it matches. A
// mismatch returns true with `authentic` false and leaves `data` encrypted. The caller needs both
// to be true, since the decryption itself may still fail after a matching tag.
bool openssh_chacha_poly_open(const unsigned char* key, Secret& data, const unsigned char* tag, bool& authentic) {
    initialise();
    authentic = false;
    const unsigned char nonce[8] = {};
    gcry_cipher_hd_t stream = nullptr;
    if (gcry_cipher_open(&stream, GCRY_CIPHER_CHACHA20, GCRY_CIPHER_MODE_STREAM, GCRY_CIPHER_SECURE) != 0) {
        return false;
    }
    // Block 0 gives the Poly1305 key; the data is ChaCha20 from block 1.
    unsigned char first_block[64] = {};
    // Encrypting zeros yields the bare key stream. It has to be the full 64 bytes, though only 32
    // become the Poly1305 key: that uses up block 0 and leaves the stream at block 1, where the
    // data starts.
    bool done = gcry_cipher_setkey(stream, key, 32) == 0 && gcry_cipher_setiv(stream, nonce, sizeof nonce) == 0 &&
                gcry_cipher_encrypt(stream, first_block, sizeof first_block, nullptr, 0) == 0;
    gcry_mac_hd_t mac = nullptr;
    done = done && gcry_mac_open(&mac, GCRY_MAC_POLY1305, GCRY_MAC_FLAG_SECURE, nullptr) == 0;
    if (done) {
        done = gcry_mac_setkey(mac, first_block, 32) == 0 && gcry_mac_write(mac, data.data(), data.size()) == 0;
        authentic = done && gcry_mac_verify(mac, tag, AEAD_FILE_TAG_SIZE) == 0;
        gcry_mac_close(mac);
    }
    // Holds the Poly1305 key, so it is wiped whether or not the tag matched.
    wipe_memory(first_block, sizeof first_block);
    if (authentic) {
        done = gcry_cipher_decrypt(stream, data.data(), data.size(), nullptr, 0) == 0;
    }
    gcry_cipher_close(stream);
    return done;
}

bool md5(std::string_view data, unsigned char (&out)[MD5_SIZE]) {
    initialise();
    gcry_md_hd_t handle = nullptr;
    if (gcry_md_open(&handle, GCRY_MD_MD5, GCRY_MD_FLAG_SECURE) != 0) {
        return false;
    }
    gcry_md_write(handle, data.data(), data.size());
    // The pointer leads into the handle, so the digest is copied before the close.
    const unsigned char* digest = gcry_md_read(handle, GCRY_MD_MD5);
    if (digest != nullptr) {
        std::memcpy(out, digest, MD5_SIZE);
    }
    gcry_md_close(handle);
    return digest != nullptr;
}

bool pbkdf2(HmacHash hash, std::string_view password, std::string_view salt, unsigned long iterations,
            unsigned char* out, std::size_t size) {
    initialise();
    // The key derivation takes the plain hash and builds the HMAC itself, unlike hmac(), which
    // needs the library's MAC identifiers.
    const int algorithm = hash == HmacHash::Sha1     ? GCRY_MD_SHA1
                          : hash == HmacHash::Sha256 ? GCRY_MD_SHA256
                                                     : GCRY_MD_SHA512;
    return gcry_kdf_derive(password.data(), password.size(), GCRY_KDF_PBKDF2, algorithm, salt.data(), salt.size(),
                           iterations, size, out) == 0;
}

bool ec_public_point(const char* curve, std::string_view d, Secret& point) {
    // The emptiness check guards the look at the first byte, where 04 marks an uncompressed point.
    return public_of(curve, d, "q", point) && !point.empty() &&
           point[0] == '\x04';
}

bool ed25519_public_key(std::string_view seed, unsigned char (&out)[ED25519_KEY_SIZE]) {
    if (seed.size() != ED25519_KEY_SIZE) {
        return false;
    }
    initialise();
    // RFC 8032 5.1.5: the scalar is the first half of the seed's SHA-512,
    // clamped, read little-endian; the key is its multiple of the base
    // point, y little-endian with x's low bit on top.
    unsigned char digest[SHA512_SIZE];
    sha512(seed, digest);
    // Clears the three lowest bits, which makes the scalar a multiple of 8: 0xFF becomes 0xF8. The
    // next two lines clear bit 255 and set bit 254, so a top byte of 0x00 becomes 0x40 and 0xFF
    // becomes 0x7F.
    digest[0] &= 248;
    digest[31] &= 127;
    digest[31] |= 64;
    unsigned char scalar[ED25519_KEY_SIZE];
    for (std::size_t i = 0; i < ED25519_KEY_SIZE; ++i) {
        // The library reads numbers big-endian, so the bytes are reversed: digest[31] goes to
        // scalar[0].
        scalar[i] = digest[ED25519_KEY_SIZE - 1 - i];
    }
    wipe_memory(digest, sizeof digest);
    EcParts parts;
    const bool scanned = gcry_mpi_scan(&parts.d, GCRYMPI_FMT_USG, scalar, sizeof scalar, nullptr) == 0;
    // Comes before the result is looked at, so that the scalar is wiped on the failing path too.
    wipe_memory(scalar, sizeof scalar);
    if (!scanned || gcry_mpi_ec_new(&parts.context, nullptr, "Ed25519") != 0) {
        return false;
    }
    // A copy of the curve's base point, to be released below like the other three. From here on
    // there is no early return, so that the releases at the end are reached.
    gcry_mpi_point_t base = gcry_mpi_ec_get_point("g", parts.context, 1);
    gcry_mpi_point_t product = gcry_mpi_point_new(0);
    gcry_mpi_t x = gcry_mpi_new(0);
    gcry_mpi_t y = gcry_mpi_new(0);
    bool done = base != nullptr;
    if (done) {
        gcry_mpi_ec_mul(product, parts.d, base, parts.context);
        // The multiplication leaves projective coordinates; the encoding needs the affine x and y.
        done = gcry_mpi_ec_get_affine(x, y, product, parts.context) == 0;
    }
    unsigned char encoded[ED25519_KEY_SIZE] = {};
    std::size_t size = 0;
    done = done && gcry_mpi_print(GCRYMPI_FMT_USG, encoded, sizeof encoded, &size, y) == 0;
    if (done) {
        // Turns y from big-endian to little-endian. The print drops leading zeros, so `size` may
        // be below 32: with 31, encoded[30] goes to out[0] and encoded[0] to out[30], and the next
        // loop sets out[31] to 0.
        for (std::size_t i = 0; i < size; ++i) {
            out[i] = encoded[size - 1 - i];
        }
        for (std::size_t i = size; i < ED25519_KEY_SIZE; ++i) {
            out[i] = 0;
        }
        // y is below 2^255, so the top bit of the last byte is free to carry the low bit of x,
        // which tells apart the two points that share this y.
        if (gcry_mpi_test_bit(x, 0)) {
            out[ED25519_KEY_SIZE - 1] |= 0x80;
        }
    }
    gcry_mpi_release(y);
    gcry_mpi_release(x);
    gcry_mpi_point_release(product);
    gcry_mpi_point_release(base);
    return done;
}

}  // namespace vardeko::crypto
