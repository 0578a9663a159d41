/*
 * Provides the hashes, key derivations, AES-256-CBC and stream ciphers for KeePass databases on
 * top of libgcrypt. The AES functions work through BlockCipher, which lives for one call, while
 * KeyStream keeps its handle between calls so that its position in the stream carries on. Ciphers
 * overwrite the caller's buffer in place, so after a failure its contents may already have
 * changed.
 */
#include "crypto/kdbx_crypto.h"

#include <gcrypt.h>

#include "crypto/crypto.h"

namespace vardeko::crypto {

namespace {

// Frees the library's handle on every path.
class BlockCipher {
public:
    BlockCipher() = default;
    ~BlockCipher() {
        if (handle_ != nullptr) {
            gcry_cipher_close(handle_);
        }
    }
    // Each object owns its handle alone: a copy would close it twice.
    BlockCipher(const BlockCipher&) = delete;
    BlockCipher& operator=(const BlockCipher&) = delete;

    // `key` must hold 32 bytes, and `iv` AES_BLOCK_SIZE bytes unless it is null, as for ECB, which
    // takes none.
    bool open(int mode, const unsigned char* key, const unsigned char* iv) {
        initialise();
        return gcry_cipher_open(&handle_, GCRY_CIPHER_AES256, mode, GCRY_CIPHER_SECURE) == 0 &&
               gcry_cipher_setkey(handle_, key, 32) == 0 &&
               (iv == nullptr || gcry_cipher_setiv(handle_, iv, AES_BLOCK_SIZE) == 0);
    }
    gcry_cipher_hd_t get() const { return handle_; }

private:
    gcry_cipher_hd_t handle_ = nullptr;
};

}  // namespace

void sha256(std::string_view data, unsigned char (&out)[SHA256_SIZE]) {
    initialise();
    gcry_md_hash_buffer(GCRY_MD_SHA256, out, data.data(), data.size());
}

void sha512(std::string_view data, unsigned char (&out)[SHA512_SIZE]) {
    initialise();
    gcry_md_hash_buffer(GCRY_MD_SHA512, out, data.data(), data.size());
}

bool aes_kdf(const unsigned char* key, const unsigned char* seed, std::uint64_t rounds,
             unsigned char (&out)[SHA256_SIZE]) {
    BlockCipher cipher;
    if (!cipher.open(GCRY_CIPHER_MODE_ECB, seed, nullptr)) {
        return false;
    }
    // A copy, so that the caller's key stays as it was while the rounds overwrite the block.
    Secret block(reinterpret_cast<const char*>(key), SHA256_SIZE);
    for (std::uint64_t i = 0; i < rounds; ++i) {
        // A null input means in place: each round encrypts the result of the one before. The 32
        // bytes are two AES blocks, which ECB encrypts independently. With 0 rounds the result is
        // just the SHA-256 of `key`.
        if (gcry_cipher_encrypt(cipher.get(), block.data(), block.size(), nullptr, 0) != 0) {
            return false;
        }
    }
    sha256(block, out);
    return true;
}

bool argon2(std::string_view password, const Argon2Settings& settings, unsigned char* out, std::size_t size) {
    initialise();
    // By position: output length, passes, memory, lanes. The library counts memory in KiB, so
    // 67108864 bytes become 65536; a remainder below 1024 bytes is dropped.
    const unsigned long parameters[4] = {static_cast<unsigned long>(size),
                                         static_cast<unsigned long>(settings.iterations),
                                         static_cast<unsigned long>(settings.memory_bytes / 1024), settings.lanes};
    gcry_kdf_hd_t handle = nullptr;
    const int type = settings.type == Argon2Type::ID ? GCRY_KDF_ARGON2ID : GCRY_KDF_ARGON2D;
    if (gcry_kdf_open(&handle, GCRY_KDF_ARGON2, type, parameters, 4, password.data(), password.size(),
                      settings.salt.data(), settings.salt.size(),
                      settings.secret.empty() ? nullptr : settings.secret.data(), settings.secret.size(),
                      settings.data.empty() ? nullptr : settings.data.data(), settings.data.size()) != 0) {
        return false;
    }
    const bool derived = gcry_kdf_compute(handle, nullptr) == 0 && gcry_kdf_final(handle, size, out) == 0;
    gcry_kdf_close(handle);
    return derived;
}

bool aes256_cbc_encrypt(const unsigned char* key, const unsigned char* iv, Secret& data) {
    // Between 1 and 16, never 0: 20 bytes get 12 bytes of value 12, and 32 bytes get a whole block
    // of 16s. Decryption relies on this to find a padding length in the last byte whatever the
    // size was. The padding is appended before the cipher is opened, so it stays on `data` even
    // after a failure.
    const std::size_t padding = AES_BLOCK_SIZE - data.size() % AES_BLOCK_SIZE;
    data.append(padding, static_cast<char>(padding));
    BlockCipher cipher;
    return cipher.open(GCRY_CIPHER_MODE_CBC, key, iv) &&
           gcry_cipher_encrypt(cipher.get(), data.data(), data.size(), nullptr, 0) == 0;
}

bool aes256_cbc_decrypt(const unsigned char* key, const unsigned char* iv, Secret& data) {
    // Padded data is at least one whole block. This also makes sure that back() below has a byte
    // to read.
    if (data.empty() || data.size() % AES_BLOCK_SIZE != 0) {
        return false;
    }
    BlockCipher cipher;
    if (!cipher.open(GCRY_CIPHER_MODE_CBC, key, iv) ||
        gcry_cipher_decrypt(cipher.get(), data.data(), data.size(), nullptr, 0) != 0) {
        return false;
    }
    const auto padding = static_cast<unsigned char>(data.back());
    // Bounds the length before it is subtracted from the size: at most 16, and `data` holds at
    // least 16 bytes here, so the loop cannot start before the beginning.
    if (padding == 0 || padding > AES_BLOCK_SIZE) {
        return false;
    }
    for (std::size_t i = data.size() - padding; i < data.size(); ++i) {
        if (static_cast<unsigned char>(data[i]) != padding) {
            return false;
        }
    }
    data.erase(data.end() - padding, data.end());
    return true;
}

KeyStream::~KeyStream() {
    if (handle_ != nullptr) {
        gcry_cipher_close(handle_);
    }
}

// The result has to be checked before apply() is used: a handle whose key or nonce was refused is
// still not null, which is all that apply() looks at. Call it once per object, as the destructor
// closes only the handle held last.
bool KeyStream::open(StreamAlgorithm algorithm, const unsigned char* key, const unsigned char* nonce,
                     std::size_t nonce_size) {
    initialise();
    const int which = algorithm == StreamAlgorithm::ChaCha20 ? GCRY_CIPHER_CHACHA20 : GCRY_CIPHER_SALSA20;
    return gcry_cipher_open(&handle_, which, GCRY_CIPHER_MODE_STREAM, GCRY_CIPHER_SECURE) == 0 &&
           gcry_cipher_setkey(handle_, key, 32) == 0 && gcry_cipher_setiv(handle_, nonce, nonce_size) == 0;
}

// Masks and unmasks alike, since both XOR the same stream. Two calls with 10 and 20 bytes use the
// stream as one call with 30 would, so pieces must come in their original order, none skipped or
// repeated.
bool KeyStream::apply(char* data, std::size_t size) {
    return handle_ != nullptr && gcry_cipher_encrypt(handle_, data, size, nullptr, 0) == 0;
}

}  // namespace vardeko::crypto
