/*
 * Turns the outer header of a KDBX database into a KdbxHeader and back, and derives the payload
 * keys from it. parse_kdbx_header walks a run of id, length and value fields; in KDBX 4 one of
 * them holds a dictionary of key derivation parameters, which goes through parse_kdf and
 * read_dictionary, while KDBX 3.1 spreads the same facts over separate fields. The bounds on
 * memory, passes and rounds are applied during parsing, and derive_kdbx_keys runs whatever the
 * header holds, so parsing has to succeed first. kdbx_header_bytes goes the other way through
 * put_field and put_variant. Nothing is shared between calls.
 */
#include "vault/kdbx_header.h"

#include <cstring>

#include "vault/little_endian.h"

namespace vardeko {

namespace {

// Cipher and key derivation UUIDs, as the header stores them.
constexpr std::string_view AES256_UUID = "\x31\xc1\xf2\xe6\xbf\x71\x43\x50\xbe\x58\x05\x21\x6a\xfc\x5a\xff";
constexpr std::string_view CHACHA20_UUID = "\xd6\x03\x8a\x2b\x8b\x6f\x4c\xb5\xa5\x24\x33\x9a\x31\xdb\xb5\x9a";
constexpr std::string_view TWOFISH_UUID = "\xad\x68\xf2\x9f\x57\x6f\x4b\xb9\xa3\x6a\xd4\x7a\xf9\x65\x34\x6c";
constexpr std::string_view AES_KDF_UUID = "\xc9\xd9\xf3\x9a\x62\x8a\x44\x60\xbf\x74\x0d\x08\xc1\x8a\x4f\xea";
constexpr std::string_view AES_KDF_KDBX3_UUID = "\x7c\x02\xbb\x82\x79\xa7\x4a\xc0\x92\x7d\x11\x4a\x00\x64\x82\x38";
constexpr std::string_view ARGON2D_UUID = "\xef\x63\x6d\xdf\x8c\x29\x44\x4b\x91\xf7\xa9\xa4\x03\xe3\x0a\x0c";
constexpr std::string_view ARGON2ID_UUID = "\x9e\x29\x8b\x19\x56\xdb\x47\x73\xb2\x3d\xfc\x3e\xc6\xf0\xa1\xe6";

// 0x13 is 19 in decimal, the form in which parse_kdf's refusal prints a version.
constexpr std::uint32_t ARGON2_VERSION = 0x13;

// Field ids of the outer header, compared with the raw id byte. Ids 5, 6, 8, 9 and 10 carry what a
// KDBX 3.1 header needs, and 11 is honoured in KDBX 4 alone.
enum Field : unsigned char {
    END = 0,
    CIPHER = 2,
    COMPRESSION = 3,
    MASTER_SEED = 4,
    TRANSFORM_SEED = 5,
    TRANSFORM_ROUNDS = 6,
    IV = 7,
    PROTECTED_STREAM_KEY = 8,
    STREAM_START_BYTES = 9,
    INNER_RANDOM_STREAM_ID = 10,
    KDF_PARAMETERS = 11,
};

// Type bytes of dictionary items. An item of another type is still stepped over correctly, because
// its size is stored beside it.
enum ValueType : unsigned char {
    UINT32 = 0x04,
    UINT64 = 0x05,
    BYTES = 0x42,
};

// One dictionary item. `value` is a view into the header's bytes, so it must not outlive the
// buffer being parsed.
struct Variant {
    unsigned char type = 0;
    std::string_view value;
};

// Takes either integer width for any parameter, but the declared type and the stored size have to
// agree: a UINT32 of 8 bytes gives nullopt, which leaves the parameter unset in parse_kdf.
std::optional<std::uint64_t> number_of(const Variant& variant) {
    if (variant.type == UINT32 && variant.value.size() == 4) {
        return read_u32(variant.value, 0);
    }
    if (variant.type == UINT64 && variant.value.size() == 8) {
        return read_u64(variant.value, 0);
    }
    return std::nullopt;
}

// A VariantDictionary's items by name; false when it does not parse.
template <typename Visit>
bool read_dictionary(std::string_view bytes, Visit visit) {
    // The dictionary opens with a two-byte little-endian version. Only the high byte, the major
    // version, is compared, so a different minor version still parses.
    if (bytes.size() < 2 || static_cast<unsigned char>(bytes[1]) != 0x01) {
        return false;
    }
    std::size_t at = 2;
    // `at` never passes bytes.size(), since each step is checked before it is taken; that keeps
    // the unsigned subtractions below from wrapping round.
    while (at < bytes.size()) {
        const auto type = static_cast<unsigned char>(bytes[at++]);
        // A zero type byte ends the dictionary, and bytes after it are ignored.
        if (type == 0) {
            return true;
        }
        if (bytes.size() - at < 4) {
            return false;
        }
        const std::size_t name_size = read_u32(bytes, at);
        at += 4;
        // The extra 4 covers the value's length, which follows the name directly, so both can be
        // read after this one check.
        if (bytes.size() - at < name_size + 4) {
            return false;
        }
        const std::string_view name = bytes.substr(at, name_size);
        at += name_size;
        const std::size_t value_size = read_u32(bytes, at);
        at += 4;
        if (bytes.size() - at < value_size) {
            return false;
        }
        // Items are handed over as they are met, before the rest is known to parse. After a false
        // return the visitor may have seen some of them, and what it stored must be dropped.
        visit(name, Variant{type, bytes.substr(at, value_size)});
        at += value_size;
    }
    // Reaching the end without the zero type byte counts as cut short, even when each item was
    // whole.
    return false;
}

// Shared by the KDBX 4 dictionary and the KDBX 3.1 fields. Both callers compare with `>`, so
// exactly MAX_AES_KDF_ROUNDS is still accepted.
KdbxProblem too_many_rounds(std::uint64_t rounds) {
    return {KdbxFault::TooCostly, "its AES-KDF asks for " + std::to_string(rounds) + " rounds, more than the " +
                                      std::to_string(MAX_AES_KDF_ROUNDS) + " any real database uses; it was not run"};
}

// Collects the items first and judges them afterwards, because they may come in any order and
// which ones are required depends on the UUID. When a name occurs twice the later item wins, and
// unknown names are skipped. On false, `problem` is set and `kdf` may be partly filled.
bool parse_kdf(std::string_view bytes, KdbxKdf& kdf, KdbxProblem& problem) {
    std::string_view uuid;
    std::optional<std::uint64_t> rounds, memory, iterations, lanes, version;
    bool have_salt = false;
    const bool parsed = read_dictionary(bytes, [&](std::string_view name, const Variant& value) {
        if (name == "$UUID" && value.type == BYTES) {
            uuid = value.value;
        } else if (name == "S" && value.type == BYTES) {
            kdf.salt = Secret(value.value);
            have_salt = true;
        } else if (name == "R") {
            rounds = number_of(value);
        } else if (name == "M") {
            memory = number_of(value);
        } else if (name == "I") {
            iterations = number_of(value);
        } else if (name == "P") {
            lanes = number_of(value);
        } else if (name == "V") {
            version = number_of(value);
        } else if (name == "K" && value.type == BYTES) {
            kdf.secret = Secret(value.value);
        } else if (name == "A" && value.type == BYTES) {
            kdf.data = Secret(value.value);
        }
    });
    if (!parsed) {
        problem = {KdbxFault::Damaged, "its key derivation's parameters do not parse"};
        return false;
    }
    if (uuid == AES_KDF_UUID || uuid == AES_KDF_KDBX3_UUID) {
        kdf.kind = KdbxKdf::Kind::AesKdf;
        if (!rounds || !have_salt || kdf.salt.size() != 32) {
            problem = {KdbxFault::Damaged, "its AES-KDF parameters are incomplete"};
            return false;
        }
        if (*rounds > MAX_AES_KDF_ROUNDS) {
            problem = too_many_rounds(*rounds);
            return false;
        }
        kdf.rounds = *rounds;
        return true;
    }
    if (uuid != ARGON2D_UUID && uuid != ARGON2ID_UUID) {
        problem = {KdbxFault::Unsupported, "its key derivation is none that vardeko knows (AES-KDF, Argon2d, Argon2id)"};
        return false;
    }
    kdf.kind = uuid == ARGON2D_UUID ? KdbxKdf::Kind::Argon2d : KdbxKdf::Kind::Argon2id;
    // An absent number and one of the wrong type or size look the same here, as both leave the
    // optional empty.
    if (!memory || !iterations || !lanes || !have_salt || kdf.salt.size() < 8) {
        problem = {KdbxFault::Damaged, "its Argon2 parameters are incomplete"};
        return false;
    }
    // A dictionary without "V" is let through; a version is refused only when one was read and it
    // differs.
    if (version && *version != ARGON2_VERSION) {
        problem = {KdbxFault::Unsupported, "it uses Argon2 of version " + std::to_string(*version) +
                                               ", where vardeko does version 1.3 (19)"};
        return false;
    }
    // The order matters: memory and passes are each bounded before they are multiplied, so the
    // product cannot overflow. Memory is at most 2^30 bytes and passes at most 2^34 / 1024 = 2^24,
    // giving 2^54 at worst. The product then sets the real limit: 1 GiB with 16 passes is exactly
    // 2^34 and passes, while 17 passes are refused.
    if (*memory > MAX_KDF_MEMORY || *lanes > MAX_ARGON2_LANES || *iterations > MAX_KDF_WORK / 1024 ||
        *memory * *iterations > MAX_KDF_WORK) {
        problem = {KdbxFault::TooCostly,
                   "its Argon2 asks for " + std::to_string(*memory / (1024 * 1024)) + " MiB, " +
                       std::to_string(*iterations) + " passes and " + std::to_string(*lanes) +
                       " lanes, more than any real database (at most 1024 MiB, 16 passes of it); it was not run"};
        return false;
    }
    // Argon2 needs at least 8 KiB for each lane, and memory is counted in bytes here: 2 lanes need
    // 2 * 8 * 1024 = 16384. Lanes are already at most 64, so neither this product nor the
    // narrowing cast below can lose anything.
    if (*lanes == 0 || *iterations == 0 || *memory < 8 * 1024 * *lanes) {
        problem = {KdbxFault::Damaged, "its Argon2 parameters are out of range"};
        return false;
    }
    kdf.memory = *memory;
    kdf.iterations = *iterations;
    kdf.lanes = static_cast<std::uint32_t>(*lanes);
    return true;
}

// Appends one field in the KDBX 4 layout: id, four-byte little-endian length, value. A 32-byte
// master seed becomes 04 20 00 00 00 and the seed, 37 bytes in all.
void put_field(Secret& out, unsigned char id, std::string_view value) {
    out += static_cast<char>(id);
    char size[4];
    write_u32(size, static_cast<std::uint32_t>(value.size()));
    out.append(size, 4);
    out += value;
}

// Appends one dictionary item in the order read_dictionary expects: type, name length, name, value
// length, value. "R" with its 8-byte number takes 1 + 4 + 1 + 4 + 8 = 18 bytes.
void put_variant(Secret& out, unsigned char type, std::string_view name, std::string_view value) {
    out += static_cast<char>(type);
    char size[4];
    write_u32(size, static_cast<std::uint32_t>(name.size()));
    out.append(size, 4);
    out += name;
    write_u32(size, static_cast<std::uint32_t>(value.size()));
    out.append(size, 4);
    out += value;
}

// The low `size` bytes of `value`, lowest first: le(1, 4) gives 01 00 00 00.
std::string le(std::uint64_t value, std::size_t size) {
    std::string out(size, '\0');
    write_le(out.data(), value, size);
    return out;
}

}  // namespace

// Required fields are noted in flags and tested once the END field is reached, so a missing one is
// told apart from a header that is cut short. `size` is written only on success.
std::optional<KdbxHeader> parse_kdbx_header(std::string_view file, std::size_t& size, KdbxProblem& problem) {
    if (file.size() < 12 || !file.starts_with(KDBX_SIGNATURE)) {
        problem = {KdbxFault::Damaged, "it is no KeePass database"};
        return std::nullopt;
    }
    KdbxHeader header;
    header.version = read_u32(file, 8);
    // For 4.1, 0x00040001 >> 16 is 4; the minor version does not affect how the header is read.
    const std::uint32_t major = header.version >> 16;
    if (major < 3) {
        problem = {KdbxFault::Unsupported, "it is a KDBX " + std::to_string(major) +
                                               " database, which vardeko does not read: save it as KDBX 4 in "
                                               "KeePassXC or KeePass (a newer format), then import it"};
        return std::nullopt;
    }
    // KDBX 3.1 gives a field's length in two bytes, KDBX 4 in four.
    const std::size_t length_size = major == 3 ? 2 : 4;
    std::optional<std::uint64_t> rounds;
    if (major > 4) {
        problem = {KdbxFault::Unsupported,
                   "it is a KDBX " + std::to_string(major) + " database, newer than the KDBX 4 vardeko reads"};
        return std::nullopt;
    }
    std::size_t at = 12;
    bool cipher = false, seed = false, iv = false, kdf = false;
    for (;;) {
        // `at` starts at 12, which the first check guarantees, and moves only over bytes known to
        // be there, so the subtraction cannot wrap. An id and its length take 3 bytes in KDBX 3
        // and 5 in KDBX 4.
        if (file.size() - at < 1 + length_size) {
            problem = {KdbxFault::Damaged, "its header is cut short"};
            return std::nullopt;
        }
        const auto id = static_cast<unsigned char>(file[at]);
        // The bytes go through unsigned char because a plain char of 0x80 or more may be negative
        // and would spoil the length. The bytes 20 00 give 0x20 | 0 << 8 = 32.
        const std::size_t length =
            length_size == 2 ? static_cast<unsigned char>(file[at + 1]) | static_cast<std::size_t>(static_cast<unsigned char>(file[at + 2])) << 8
                             : read_u32(file, at + 1);
        at += 1 + length_size;
        if (file.size() - at < length) {
            problem = {KdbxFault::Damaged, "its header is cut short"};
            return std::nullopt;
        }
        const std::string_view value = file.substr(at, length);
        at += length;
        // The END field's value has been stepped over by now, so `at` already counts it, and its
        // contents are not looked at.
        if (id == END) {
            break;
        }
        switch (id) {
        case CIPHER:
            if (value == AES256_UUID) {
                header.cipher = KdbxCipher::Aes256;
            } else if (value == CHACHA20_UUID) {
                header.cipher = KdbxCipher::ChaCha20;
            } else {
                problem = {KdbxFault::Unsupported,
                           value == TWOFISH_UUID ? "it is encrypted with Twofish, which vardeko does not do; "
                                                   "change the database's cipher to AES-256 or ChaCha20 in KeePassXC"
                                                 : "it is encrypted with a cipher that vardeko does not know"};
                return std::nullopt;
            }
            cipher = true;
            break;
        case COMPRESSION:
            // 0 stands for no compression and 1 for gzip.
            if (value.size() != 4 || read_u32(value, 0) > 1) {
                problem = {KdbxFault::Unsupported, "it is compressed in a way vardeko does not know"};
                return std::nullopt;
            }
            header.gzip = read_u32(value, 0) == 1;
            break;
        case MASTER_SEED:
            if (value.size() != 32) {
                problem = {KdbxFault::Damaged, "its master seed is not 32 bytes"};
                return std::nullopt;
            }
            header.master_seed = Secret(value);
            seed = true;
            break;
        case IV:
            // The size is judged after the loop, since the right one depends on the cipher, whose
            // field may come later.
            header.iv = Secret(value);
            iv = true;
            break;
        case KDF_PARAMETERS:
            // For KDBX 3 the test stops before parse_kdf runs, and the inner break leaves the
            // switch with `kdf` still false; the block after the loop sets it from the older
            // fields.
            if (major == 3 || !parse_kdf(value, header.kdf, problem)) {
                if (major == 3) {
                    break;
                }
                return std::nullopt;
            }
            kdf = true;
            break;
        case TRANSFORM_SEED:
            header.kdf.salt = Secret(value);
            break;
        case TRANSFORM_ROUNDS:
            // A value of another size leaves `rounds` empty, which a KDBX 3 database then reports
            // as a missing field.
            if (value.size() == 8) {
                rounds = read_u64(value, 0);
            }
            break;
        case PROTECTED_STREAM_KEY:
            header.inner_stream_key = Secret(value);
            break;
        case STREAM_START_BYTES:
            header.stream_start = Secret(value);
            break;
        case INNER_RANDOM_STREAM_ID:
            if (value.size() == 4) {
                header.inner_stream = read_u32(value, 0);
            }
            break;
        default:
            // Public custom data, and fields of versions to come.
            break;
        }
    }
    // KDBX 3.1 has AES-KDF alone, described by TRANSFORM_SEED and TRANSFORM_ROUNDS. Setting `kdf`
    // here lets both versions share the test for required fields below.
    if (major == 3) {
        if (!rounds || header.kdf.salt.size() != 32 || header.stream_start.size() != 32) {
            problem = {KdbxFault::Damaged, "its header lacks a field every KDBX 3.1 database has"};
            return std::nullopt;
        }
        if (*rounds > MAX_AES_KDF_ROUNDS) {
            problem = too_many_rounds(*rounds);
            return std::nullopt;
        }
        header.kdf.kind = KdbxKdf::Kind::AesKdf;
        header.kdf.rounds = *rounds;
        kdf = true;
    }
    if (!cipher || !seed || !iv || !kdf) {
        problem = {KdbxFault::Damaged, "its header lacks a field every database has"};
        return std::nullopt;
    }
    // AES takes a 16-byte vector and ChaCha20 a 12-byte nonce.
    if (header.iv.size() != (header.cipher == KdbxCipher::Aes256 ? 16U : 12U)) {
        problem = {KdbxFault::Damaged, "its cipher's initialisation vector has the wrong size"};
        return std::nullopt;
    }
    size = at;
    return header;
}

Secret kdbx_header_bytes(const KdbxHeader& header) {
    Secret out(KDBX_SIGNATURE);
    out += le(header.version, 4);
    put_field(out, CIPHER, header.cipher == KdbxCipher::Aes256 ? AES256_UUID : CHACHA20_UUID);
    put_field(out, COMPRESSION, le(header.gzip ? 1 : 0, 4));
    put_field(out, MASTER_SEED, header.master_seed);
    put_field(out, IV, header.iv);
    // The size is given explicitly because the version starts with a zero byte, at which a plain C
    // string would end.
    Secret kdf("\x00\x01", 2);
    const KdbxKdf& parameters = header.kdf;
    if (parameters.kind == KdbxKdf::Kind::AesKdf) {
        put_variant(kdf, BYTES, "$UUID", AES_KDF_UUID);
        put_variant(kdf, UINT64, "R", le(parameters.rounds, 8));
        put_variant(kdf, BYTES, "S", parameters.salt);
    } else {
        put_variant(kdf, BYTES, "$UUID", parameters.kind == KdbxKdf::Kind::Argon2d ? ARGON2D_UUID : ARGON2ID_UUID);
        put_variant(kdf, BYTES, "S", parameters.salt);
        put_variant(kdf, UINT32, "P", le(parameters.lanes, 4));
        put_variant(kdf, UINT64, "M", le(parameters.memory, 8));
        put_variant(kdf, UINT64, "I", le(parameters.iterations, 8));
        put_variant(kdf, UINT32, "V", le(ARGON2_VERSION, 4));
    }
    // read_dictionary rejects a dictionary that lacks this closing zero.
    kdf += '\0';
    put_field(out, KDF_PARAMETERS, kdf);
    put_field(out, END, "\r\n\r\n");
    return out;
}

// Stretches the composite key into 32 bytes with the header's key derivation, then hashes those
// together with the master seed into two separate keys. On false, `keys` is left as it was.
bool derive_kdbx_keys(const KdbxHeader& header, const Secret& composite, KdbxKeys& keys) {
    unsigned char transformed[32];
    const KdbxKdf& kdf = header.kdf;
    if (kdf.kind == KdbxKdf::Kind::AesKdf) {
        // aes_kdf gets the composite key as a bare pointer without a length, so its 32 bytes must
        // be checked here. Argon2 is given the Secret itself.
        if (composite.size() != 32 || !crypto::aes_kdf(reinterpret_cast<const unsigned char*>(composite.data()),
                                                       reinterpret_cast<const unsigned char*>(kdf.salt.data()),
                                                       kdf.rounds, transformed)) {
            return false;
        }
    } else {
        crypto::Argon2Settings settings;
        settings.type = kdf.kind == KdbxKdf::Kind::Argon2d ? crypto::Argon2Type::D : crypto::Argon2Type::ID;
        settings.memory_bytes = kdf.memory;
        settings.iterations = kdf.iterations;
        settings.lanes = kdf.lanes;
        settings.salt = kdf.salt;
        settings.secret = kdf.secret;
        settings.data = kdf.data;
        if (!crypto::argon2(composite, settings, transformed, sizeof transformed)) {
            return false;
        }
    }
    // The seed comes first and the derived bytes second; swapping them would give keys that open
    // no existing database.
    Secret material = header.master_seed;
    material.append(reinterpret_cast<const char*>(transformed), sizeof transformed);
    std::memset(transformed, 0, sizeof transformed);
    unsigned char cipher_key[crypto::SHA256_SIZE];
    crypto::sha256(material, cipher_key);
    keys.cipher_key = Secret(reinterpret_cast<const char*>(cipher_key), sizeof cipher_key);
    // The HMAC base is SHA-512 over the same material with one 0x01 byte added, so this must stay
    // after the cipher key's hash, which covers the material without it.
    material += '\x01';
    unsigned char hmac_base[crypto::SHA512_SIZE];
    crypto::sha512(material, hmac_base);
    keys.hmac_base = Secret(reinterpret_cast<const char*>(hmac_base), sizeof hmac_base);
    std::memset(cipher_key, 0, sizeof cipher_key);
    std::memset(hmac_base, 0, sizeof hmac_base);
    return true;
}

}  // namespace vardeko
