/*
 * Reads and writes whole KeePass files, from the signature down to the XML. read_kdbx checks the
 * header, hands major version 3 to read_kdbx3 and takes the rest through header hash, key
 * derivation, header HMAC, block stream, decryption, decompression, inner header and XML. The
 * cheap checks come before the costly derivation, and data is authenticated before it is
 * decrypted. write_kdbx builds the same layers from the inside out with fresh random values.
 * Readers report through a KdbxProblem, whose fault is None on success.
 */
#include "vault/kdbx_file.h"

#include <cstring>

#include "crypto/crypto.h"
#include "crypto/kdbx_crypto.h"
#include "vault/gzip.h"
#include "vault/kdbx_blocks.h"
#include "vault/kdbx_xml.h"
#include "vault/little_endian.h"

namespace vardeko {

namespace {

// The one-byte ids of the inner header's fields. read_payload passes over an id that is not listed
// here.
enum InnerField : unsigned char { INNER_END = 0, STREAM_ID = 1, STREAM_KEY = 2, BINARY = 3 };
// Used for the id in the inner header as well as the one in a version 3 outer header.
enum StreamId : std::uint32_t { SALSA20 = 2, CHACHA20 = 3 };

const unsigned char* bytes(const Secret& secret) {
    return reinterpret_cast<const unsigned char*>(secret.data());
}

// Sets up the stream that masks protected values inside the XML. An id other than CHACHA20 is
// treated as Salsa20, so callers must refuse unknown ids first.
bool open_inner_stream(std::uint32_t id, const Secret& key, crypto::KeyStream& stream) {
    if (id == CHACHA20) {
        unsigned char hash[crypto::SHA512_SIZE];
        crypto::sha512(key, hash);
        // The 64-byte hash is split: bytes 0 to 31 are the key, 32 to 43 the nonce, and the rest
        // goes unused.
        const bool opened = stream.open(crypto::StreamAlgorithm::ChaCha20, hash, hash + 32, 12);
        std::memset(hash, 0, sizeof hash);
        return opened;
    }
    unsigned char hash[crypto::SHA256_SIZE];
    crypto::sha256(key, hash);
    // The same for every file, so here the stream depends on the key alone. Other bytes would
    // leave protected values of existing files unreadable.
    static const unsigned char NONCE[8] = {0xe8, 0x30, 0x09, 0x4b, 0x97, 0x20, 0x5d, 0x2a};
    const bool opened = stream.open(crypto::StreamAlgorithm::Salsa20, hash, NONCE, sizeof NONCE);
    std::memset(hash, 0, sizeof hash);
    return opened;
}

// The inner header's fields, then the XML after them.
KdbxProblem read_payload(std::string_view payload, KeePassDatabase& database) {
    std::size_t at = 0;
    std::uint32_t stream_id = 0;
    Secret stream_key;
    for (;;) {
        // A field begins with five bytes, its id and a 4-byte length. `at` does not pass the end,
        // so the subtraction cannot wrap.
        if (payload.size() - at < 5) {
            return {KdbxFault::Damaged, "its inner header is cut short"};
        }
        const auto id = static_cast<unsigned char>(payload[at]);
        const std::size_t length = read_u32(payload, at + 1);
        at += 5;
        if (payload.size() - at < length) {
            return {KdbxFault::Damaged, "its inner header is cut short"};
        }
        const std::string_view value = payload.substr(at, length);
        at += length;
        // Tested after `at` has moved over the field's data, so the XML begins exactly at `at`.
        if (id == INNER_END) {
            break;
        }
        // An id of another size is ignored; `stream_id` then stays 0 and is refused after the
        // loop.
        if (id == STREAM_ID && value.size() == 4) {
            stream_id = read_u32(value, 0);
        } else if (id == STREAM_KEY) {
            stream_key = Secret(value);
        } else if (id == BINARY && !value.empty()) {
            // The first byte holds flags, of which only bit 0, protection, is read; the rest is
            // the content. The bytes 01 41 42 give a protected binary "AB".
            database.binaries.push_back({Secret(value.substr(1)), (value[0] & 1) != 0});
        }
    }
    if (stream_id != CHACHA20 && stream_id != SALSA20) {
        return {KdbxFault::Unsupported, "its protected values are masked by a stream vardeko does not know"};
    }
    crypto::KeyStream inner;
    if (stream_key.empty() || !open_inner_stream(stream_id, stream_key, inner)) {
        return {KdbxFault::Damaged, "its inner stream's key is missing"};
    }
    std::string why;
    if (!read_keepass_xml(payload.substr(at), &inner, database, why)) {
        return {KdbxFault::Damaged, why};
    }
    return {};
}

// KDBX 3.1's blocks, each with its SHA-256 (a check against damage, not
// against a forger: the payload's first bytes tell a wrong key).
bool read_hashed_blocks(std::string_view stream, Secret& payload, std::string& why) {
    // A block is a 4-byte index, a 32-byte hash, a 4-byte length at offset 36 and the data at 40.
    // The stored index must match the count, so swapped or missing blocks are noticed.
    for (std::uint32_t index = 0;; ++index) {
        if (stream.size() < 40) {
            why = "block " + std::to_string(index) + " is cut short";
            return false;
        }
        const std::size_t size = read_u32(stream, 36);
        if (read_u32(stream, 0) != index || size > stream.size() - 40) {
            why = "block " + std::to_string(index) + " is cut short or out of order";
            return false;
        }
        const std::string_view data = stream.substr(40, size);
        // The empty block ends the stream; it returns before the hash check, so its hash is not
        // looked at.
        if (size == 0) {
            return true;
        }
        unsigned char hash[crypto::SHA256_SIZE];
        crypto::sha256(data, hash);
        if (std::memcmp(hash, stream.data() + 4, sizeof hash) != 0) {
            why = "block " + std::to_string(index) + " was changed or damaged (its hash does not match)";
            return false;
        }
        payload += data;
        stream.remove_prefix(40 + size);
    }
}

// Works in place: `payload` goes in encrypted and comes out plain. Any cipher but Aes256 is
// handled as ChaCha20, a stream cipher without padding, so false there means that the stream could
// not be opened or applied.
bool decrypt(const KdbxHeader& header, const KdbxKeys& keys, Secret& payload) {
    if (header.cipher == KdbxCipher::Aes256) {
        return crypto::aes256_cbc_decrypt(bytes(keys.cipher_key), bytes(header.iv), payload);
    }
    crypto::KeyStream cipher;
    return cipher.open(crypto::StreamAlgorithm::ChaCha20, bytes(keys.cipher_key), bytes(header.iv), 12) &&
           cipher.apply(payload.data(), payload.size());
}

// Leaves `payload` as it is when the header says it is not compressed. The limit keeps a small
// file from unpacking into huge amounts of memory.
KdbxProblem inflate(bool gzipped, Secret& payload) {
    if (!gzipped) {
        return {};
    }
    Secret inflated;
    switch (gunzip(payload, MAX_KDBX_PAYLOAD, inflated)) {
    case Gunzipped::Done:
        break;
    case Gunzipped::Damaged:
        return {KdbxFault::Damaged, "its payload does not decompress"};
    case Gunzipped::TooLarge:
        return {KdbxFault::TooCostly,
                "its payload decompresses to more than " + std::to_string(MAX_KDBX_PAYLOAD / (1024 * 1024)) + " MiB"};
    }
    payload = std::move(inflated);
    return {};
}

// `size` is the length of the header. This version has no HMAC, so the key can be judged only
// after decrypting, by the known bytes at the start of the payload.
KdbxProblem read_kdbx3(std::string_view file, const KdbxHeader& header, std::size_t size, const Secret& composite,
                       KeePassDatabase& database) {
    KdbxKeys keys;
    if (!derive_kdbx_keys(header, composite, keys)) {
        return {KdbxFault::Damaged, "its key derivation could not run (out of memory)"};
    }
    Secret payload(file.substr(size));
    // AES-CBC works on whole blocks, so an odd length already shows a truncated file, whatever the
    // key.
    if (header.cipher == KdbxCipher::Aes256 && payload.size() % crypto::AES_BLOCK_SIZE != 0) {
        return {KdbxFault::Damaged, "it is cut short"};
    }
    // The first bytes tell a wrong key; a padding that is wrong after them,
    // a damaged end.
    const bool decrypted = decrypt(header, keys, payload);
    // Looked at before `decrypted`, because a wrong key usually spoils the padding too and would
    // otherwise be reported as damage.
    if (payload.size() < header.stream_start.size() ||
        !crypto::equal_in_constant_time(bytes(payload), bytes(header.stream_start), header.stream_start.size())) {
        return {KdbxFault::WrongKey, "the password or key file is wrong"};
    }
    if (!decrypted) {
        return {KdbxFault::Damaged, "its end was changed or damaged (its padding is wrong)"};
    }
    Secret joined;
    std::string why;
    if (!read_hashed_blocks(std::string_view(payload).substr(header.stream_start.size()), joined, why)) {
        return {KdbxFault::Damaged, why};
    }
    if (KdbxProblem problem = inflate(header.gzip, joined); problem.fault != KdbxFault::None) {
        return problem;
    }
    // Has to come before open_inner_stream, which would take an unknown id for Salsa20.
    if (header.inner_stream != SALSA20 && header.inner_stream != CHACHA20) {
        return {KdbxFault::Unsupported, "its protected values are masked by a stream vardeko does not know"};
    }
    crypto::KeyStream inner;
    if (!open_inner_stream(header.inner_stream, header.inner_stream_key, inner)) {
        return {KdbxFault::Damaged, "its inner stream's key is missing"};
    }
    if (!read_keepass_xml(joined, &inner, database, why)) {
        return {KdbxFault::Damaged, why};
    }
    unsigned char hash[crypto::SHA256_SIZE];
    crypto::sha256(file.substr(0, size), hash);
    // The hash of the header is stored inside the XML, so it can be compared only now; XML without
    // one skips the check. `database` is already filled at this point, so a caller must discard it
    // when a fault comes back.
    if (!database.header_hash.empty() &&
        (database.header_hash.size() != sizeof hash || std::memcmp(hash, database.header_hash.data(), sizeof hash) != 0)) {
        return {KdbxFault::Damaged, "its header was changed or damaged (its hash in the XML does not match)"};
    }
    return {};
}

// The counterpart of the loop in read_payload: id, 4-byte length, value. The stream id field comes
// out as 01, 04 00 00 00, 03 00 00 00.
void put_inner(Secret& out, unsigned char id, std::string_view value) {
    out += static_cast<char>(id);
    char size[4];
    write_u32(size, static_cast<std::uint32_t>(value.size()));
    out.append(size, 4);
    out += value;
}

}  // namespace

// The mask 0xfc lets 0x64 to 0x67 pass as the fifth byte. The size is tested first, as the later
// parts read up to the eighth byte.
bool is_kdbx(std::string_view bytes) {
    // The second signature word tells KeePass 1 (KDB) and pre-releases
    // apart; all of them are named.
    return bytes.size() >= 8 && bytes.starts_with(KDBX_SIGNATURE.substr(0, 4)) &&
           (static_cast<unsigned char>(bytes[4]) & 0xfcU) == 0x64 && bytes.substr(5, 3) == "\xfb\x4b\xb5";
}

// Needs no password, so a file can be turned down before one is asked for. It goes from the coarse
// to the fine: the signature's family, the exact signature, then the header's fields.
KdbxProblem check_kdbx_header(std::string_view file) {
    if (!is_kdbx(file)) {
        return {KdbxFault::Damaged, "it is no KeePass database"};
    }
    if (!file.starts_with(KDBX_SIGNATURE)) {
        return {KdbxFault::Unsupported, static_cast<unsigned char>(file[4]) == 0x65
                                            ? "it is a KeePass 1 database (KDB), which vardeko does not read: open "
                                              "it in KeePassXC (Import KeePass 1 database) and save it as KDBX 4"
                                            : "it is a pre-release KeePass 2 database, which vardeko does not read"};
    }
    KdbxProblem problem;
    std::size_t size = 0;
    // Only `problem` is of interest here; the header and its size are dropped, and read_kdbx
    // parses them again.
    parse_kdbx_header(file, size, problem);
    return problem;
}

KdbxProblem read_kdbx(std::string_view file, const Secret& composite, KeePassDatabase& database) {
    KdbxProblem problem = check_kdbx_header(file);
    if (problem.fault != KdbxFault::None) {
        return problem;
    }
    std::size_t size = 0;
    const std::optional<KdbxHeader> header = parse_kdbx_header(file, size, problem);
    // The header can be dereferenced because check_kdbx_header has just parsed the same bytes
    // without a fault. The major version is in the upper 16 bits: 0x00030001 >> 16 is 3.
    if (header->version >> 16 == 3) {
        return read_kdbx3(file, *header, size, composite, database);
    }
    // The header is followed by its SHA-256 and its HMAC, 32 bytes each.
    if (file.size() - size < 2 * crypto::SHA256_SIZE) {
        return {KdbxFault::Damaged, "it is cut short after its header"};
    }
    const std::string_view header_bytes = file.substr(0, size);
    unsigned char hash[crypto::SHA256_SIZE];
    crypto::sha256(header_bytes, hash);
    // Needs no key, so a damaged header is found before time is spent on the derivation.
    if (std::memcmp(hash, file.data() + size, sizeof hash) != 0) {
        return {KdbxFault::Damaged, "its header was changed or damaged (its hash does not match)"};
    }
    KdbxKeys keys;
    if (!derive_kdbx_keys(*header, composite, keys)) {
        return {KdbxFault::Damaged, "its key derivation could not run (out of memory)"};
    }
    unsigned char hmac[crypto::HMAC_SIZE];
    kdbx_block_hmac(keys.hmac_base, HEADER_BLOCK_INDEX, header_bytes, hmac);
    // The hash has already matched, so the header is as it was written and a mismatch here is put
    // down to the keys.
    if (!crypto::equal_in_constant_time(hmac, reinterpret_cast<const unsigned char*>(file.data() + size + 32),
                                        sizeof hmac)) {
        return {KdbxFault::WrongKey, "the password or key file is wrong"};
    }
    Secret payload;
    std::string why;
    // The blocks start behind hash and HMAC, 64 bytes after the header. All of them must pass
    // before decryption starts.
    if (!read_kdbx_blocks(file.substr(size + 64), keys.hmac_base, payload, why)) {
        return {KdbxFault::Damaged, why};
    }
    if (!decrypt(*header, keys, payload)) {
        return {KdbxFault::Damaged, "its payload does not decrypt (its padding is wrong, or the crypto library "
                                    "refuses ChaCha20 here)"};
    }
    if (problem = inflate(header->gzip, payload); problem.fault != KdbxFault::None) {
        return problem;
    }
    return read_payload(payload, database);
}

// Each step that can fail comes before `out` is assigned, so on false the caller's `out` is
// unchanged.
bool write_kdbx(const KeePassDatabase& database, const Secret& composite, const KdbxSettings& settings, Secret& out) {
    KdbxHeader header;
    // What follows is laid out as read_kdbx expects it for versions other than major 3, so the
    // version in the settings has to fit that.
    header.version = settings.version;
    header.cipher = settings.cipher;
    // Must agree with the gzip call below, since a reader decides by this flag whether to unpack.
    header.gzip = true;
    // Seed, IV and salt are drawn anew at each save, so the same database under the same password
    // gets different keys each time.
    header.master_seed = Secret(32, '\0');
    crypto::random_bytes(header.master_seed.data(), header.master_seed.size());
    // The nonce of ChaCha20 has 12 bytes, the IV of AES-CBC one block of 16; decrypt() expects the
    // same.
    header.iv = Secret(settings.cipher == KdbxCipher::ChaCha20 ? 12 : 16, '\0');
    crypto::random_bytes(header.iv.data(), header.iv.size());
    header.kdf.kind = settings.kind;
    header.kdf.salt = Secret(32, '\0');
    crypto::random_bytes(header.kdf.salt.data(), header.kdf.salt.size());
    header.kdf.memory = settings.memory;
    header.kdf.iterations = settings.iterations;
    header.kdf.lanes = settings.lanes;
    // AES-KDF takes its rounds from the passes.
    header.kdf.rounds = settings.iterations;
    KdbxKeys keys;
    if (!derive_kdbx_keys(header, composite, keys)) {
        return false;
    }

    Secret payload;
    char id[4];
    // The inner stream is ChaCha20 whichever cipher is chosen for the payload.
    write_u32(id, CHACHA20);
    put_inner(payload, STREAM_ID, std::string_view(id, 4));
    Secret stream_key(64, '\0');
    crypto::random_bytes(stream_key.data(), stream_key.size());
    put_inner(payload, STREAM_KEY, stream_key);
    for (const KeePassBinary& binary : database.binaries) {
        // The flag byte that read_payload splits off again, followed by the content.
        Secret value(1, binary.protect ? '\x01' : '\x00');
        value += binary.data;
        put_inner(payload, BINARY, value);
    }
    // Closes the inner header; the XML must follow directly.
    put_inner(payload, INNER_END, "");
    crypto::KeyStream inner;
    if (!open_inner_stream(CHACHA20, stream_key, inner)) {
        return false;
    }
    payload += keepass_xml(database, inner);
    Secret packed;
    // Compression comes before encryption, because encrypted bytes no longer compress.
    if (!gzip(payload, packed)) {
        return false;
    }
    if (header.cipher == KdbxCipher::Aes256) {
        if (!crypto::aes256_cbc_encrypt(bytes(keys.cipher_key), bytes(header.iv), packed)) {
            return false;
        }
    } else {
        crypto::KeyStream cipher;
        if (!cipher.open(crypto::StreamAlgorithm::ChaCha20, bytes(keys.cipher_key), bytes(header.iv), 12) ||
            !cipher.apply(packed.data(), packed.size())) {
            return false;
        }
    }

    out = kdbx_header_bytes(header);
    unsigned char hash[crypto::SHA256_SIZE];
    // Hash and HMAC cover the header alone, so both are computed while `out` holds nothing else,
    // and only then appended.
    crypto::sha256(out, hash);
    unsigned char hmac[crypto::HMAC_SIZE];
    kdbx_block_hmac(keys.hmac_base, HEADER_BLOCK_INDEX, out, hmac);
    out.append(reinterpret_cast<const char*>(hash), sizeof hash);
    out.append(reinterpret_cast<const char*>(hmac), sizeof hmac);
    // Appends to `out`, behind the header, its hash and its HMAC.
    write_kdbx_blocks(packed, keys.hmac_base, out);
    return true;
}

}  // namespace vardeko
