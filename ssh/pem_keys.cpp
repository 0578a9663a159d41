/*
 * Finds a private key's PEM block in a file's text and turns it into a KeyRead, decrypting it on
 * the way when needed. find_pem_block cuts the block into label, headers and body; read_pem_key
 * decodes the body and picks a reader by the label. The PKCS#8 reader hands RSA and EC keys on to
 * the readers of the older formats, so those serve both. Problems come back as KeyRead values, and
 * a key that decrypts but does not parse is put down to the passphrase, since a wrong one can pass
 * the padding check by chance.
 */
#include "ssh/pem_keys.h"


#include "crypto/key_file_crypto.h"
#include "vault/base64.h"
#include "ssh/der.h"

namespace vardeko {

namespace {

constexpr std::string_view BEGIN = "-----BEGIN ";
constexpr std::string_view END = "-----END ";
constexpr std::string_view DASHES = "-----";
// More PBKDF2 iterations than any tool writes (OpenSSL 2048, others some
// hundred thousand): a file asking more would hold the program for
// minutes.
constexpr std::uint64_t MOST_PBKDF2_ITERATIONS = 10'000'000;

// Kept in the dotted form that DerReader::oid returns, so that the two compare as plain text.
constexpr std::string_view OID_RSA = "1.2.840.113549.1.1.1";
constexpr std::string_view OID_EC = "1.2.840.10045.2.1";
constexpr std::string_view OID_ED25519 = "1.3.101.112";
constexpr std::string_view OID_PBES2 = "1.2.840.113549.1.5.13";
constexpr std::string_view OID_PBKDF2 = "1.2.840.113549.1.5.12";

struct NamedCurve {
    std::string_view oid;
    std::string_view name;
};
const NamedCurve NAMED_CURVES[] = {
    {"1.2.840.10045.3.1.7", "nistp256"},
    {"1.3.132.0.34", "nistp384"},
    {"1.3.132.0.35", "nistp521"},
};

struct Prf {
    std::string_view oid;
    crypto::HmacHash hash;
};
const Prf PRFS[] = {
    {"1.2.840.113549.2.7", crypto::HmacHash::Sha1},
    {"1.2.840.113549.2.9", crypto::HmacHash::Sha256},
    {"1.2.840.113549.2.11", crypto::HmacHash::Sha512},
};

// A cipher under the names the two kinds of encrypted file give it.
struct PemCipher {
    // The name before the comma in a DEK-Info line, matched exactly, case included.
    std::string_view dek_name;
    // The same cipher as PBES2 parameters name it.
    std::string_view oid;
    crypto::FileCipher cipher;
};
const PemCipher PEM_CIPHERS[] = {
    {"AES-128-CBC", "2.16.840.1.101.3.4.1.2", crypto::FileCipher::Aes128},
    {"AES-192-CBC", "2.16.840.1.101.3.4.1.22", crypto::FileCipher::Aes192},
    {"AES-256-CBC", "2.16.840.1.101.3.4.1.42", crypto::FileCipher::Aes256},
    {"DES-EDE3-CBC", "1.2.840.113549.3.7", crypto::FileCipher::TripleDes},
};

// Reasons are predicates without a subject ("is ...", "holds ..."); a new one should read the same
// way.
KeyRead damaged(std::string reason) {
    return key_problem(KeyProblem::Damaged, std::move(reason));
}

KeyRead wrong_passphrase() {
    return key_problem(KeyProblem::WrongPassphrase, "does not open with this passphrase (or is damaged)");
}

// PKCS#1 RSAPrivateKey: version, n, e, d, p, q, d mod (p-1), d mod (q-1),
// q^-1 mod p, which is OpenSSH's iqmp.
KeyRead read_pkcs1(std::string_view der) {
    DerReader outer(der);
    const auto sequence = outer.take(DER_SEQUENCE);
    if (!sequence) {
        return damaged("is not an RSA key inside");
    }
    DerReader key(*sequence);
    // The reads follow the order of the fields in the file. A failed one makes all after it fail,
    // so the single check of failed() below covers them, and no value may be used before it.
    const auto version = key.small_integer();
    const auto n = key.unsigned_integer();
    const auto e = key.unsigned_integer();
    const auto d = key.unsigned_integer();
    const auto p = key.unsigned_integer();
    const auto q = key.unsigned_integer();
    // The two reduced exponents are read only to get past them to q^-1 mod p.
    key.unsigned_integer();
    key.unsigned_integer();
    const auto iqmp = key.unsigned_integer();
    if (key.failed()) {
        return damaged("holds an RSA key cut short");
    }
    // Version 0 is the two-prime form; version 1 adds further primes after these fields.
    if (*version != 0) {
        return key_problem(KeyProblem::Unsupported, "is an RSA key of more than two primes");
    }
    // iqmp goes before p and q here, unlike in the file, where it comes last.
    return rsa_key(*n, *e, *d, *iqmp, *p, *q, "");
}

std::optional<std::string_view> curve_of_oid(std::string_view oid) {
    for (const NamedCurve& curve : NAMED_CURVES) {
        if (curve.oid == oid) {
            return curve.name;
        }
    }
    return std::nullopt;
}

// SEC1 ECPrivateKey: version 1, the scalar, [0] the curve, [1] the public
// point. PKCS#8 names the curve outside (`outer_curve`) and may leave
// both out.
KeyRead read_sec1(std::string_view der, std::optional<std::string> outer_curve) {
    DerReader outer(der);
    const auto sequence = outer.take(DER_SEQUENCE);
    if (!sequence) {
        return damaged("is not an EC key inside");
    }
    DerReader key(*sequence);
    const auto version = key.small_integer();
    const auto d = key.take(DER_OCTET_STRING);
    // The outer curve is only the default: a [0] part inside the key replaces it.
    std::optional<std::string> curve_oid = outer_curve;
    if (const auto parameters = key.take_if(DER_CONTEXT_0)) {
        DerReader inner(*parameters);
        curve_oid = inner.oid();
        // Explicit parameters begin with a SEQUENCE, so reading an OID fails. That failure stays
        // in `inner` and does not mark `key` as failed.
        if (!curve_oid) {
            return key_problem(KeyProblem::Unsupported, "is an EC key on a curve given by its parameters, not "
                                                        "by name");
        }
    }
    // Stays empty when the file leaves the public point out, and is passed on so.
    std::string_view point;
    if (const auto public_key = key.take_if(DER_CONTEXT_1)) {
        DerReader inner(*public_key);
        const auto bits = inner.take(DER_BIT_STRING);
        // A BIT STRING's first byte counts the unused bits at its end. It must be 0 for a point of
        // whole bytes, which then starts at the second byte.
        if (!bits || bits->empty() || (*bits)[0] != '\0') {
            return damaged("holds an EC key whose public point is not whole bytes");
        }
        point = bits->substr(1);
    }
    // `version` and `d` are dereferenced only past a good failed(); the || keeps *version from
    // being read after a failure.
    if (key.failed() || *version != 1) {
        return damaged("holds an EC key that does not parse");
    }
    if (!curve_oid) {
        return damaged("holds an EC key without its curve");
    }
    const std::optional<std::string_view> curve = curve_of_oid(*curve_oid);
    if (!curve) {
        return key_problem(KeyProblem::Unsupported, "is an EC key on curve " + *curve_oid +
                                                        ", which agents do not take (NIST P-256, P-384 and P-521)");
    }
    return ecdsa_key(*curve, point, *d, "");
}

// PKCS#8 PrivateKeyInfo: version, the algorithm and its parameters, the
// key of that algorithm in an OCTET STRING.
KeyRead read_pkcs8(std::string_view der) {
    DerReader outer(der);
    const auto sequence = outer.take(DER_SEQUENCE);
    // Without the outer sequence this reader is empty and its first read fails, so the check of
    // info.failed() covers both.
    DerReader info(sequence.value_or(""));
    // The version has to parse, but its value is not looked at. Whatever follows the key, such as
    // attributes, is left unread.
    info.small_integer();
    const auto algorithm = info.take(DER_SEQUENCE);
    const auto private_key = info.take(DER_OCTET_STRING);
    if (info.failed()) {
        return damaged("is not a PKCS#8 key inside");
    }
    DerReader identifier(*algorithm);
    const std::optional<std::string> oid = identifier.oid();
    if (!oid) {
        return damaged("names its algorithm as no OID");
    }
    if (*oid == OID_RSA) {
        return read_pkcs1(*private_key);
    }
    if (*oid == OID_EC) {
        // The same reader goes on from the algorithm's OID to its parameter, which for an EC key
        // is the curve.
        const std::optional<std::string> curve = identifier.oid();
        if (!curve) {
            return key_problem(KeyProblem::Unsupported, "is an EC key on a curve given by its parameters");
        }
        return read_sec1(*private_key, curve);
    }
    if (*oid == OID_ED25519) {
        // The Ed25519 seed is an OCTET STRING within the OCTET STRING: 04 20 and 32 bytes, so the
        // outer contents are 34 bytes long.
        DerReader inner(*private_key);
        const auto seed = inner.take(DER_OCTET_STRING);
        if (!seed) {
            return damaged("holds an Ed25519 key that does not parse");
        }
        return ed25519_key(*seed, "", "");
    }
    return key_problem(KeyProblem::Unsupported, "is a key of algorithm " + *oid +
                                                    ", which vardeko does not add (it adds Ed25519, RSA and ECDSA "
                                                    "keys)");
}

// Takes PKCS#7 padding off; false when it is not there, as after a wrong
// key.
bool unpad(Secret& data, std::size_t block) {
    if (data.empty()) {
        return false;
    }
    const auto count = static_cast<unsigned char>(data.back());
    // The last byte tells how many bytes of padding there are, from 1 to a whole block: with
    // 16-byte blocks, 13 bytes of data end in 03 03 03. The test against data.size() keeps the
    // subtraction below from wrapping.
    if (count == 0 || count > block || count > data.size()) {
        return false;
    }
    // Checking every padding byte catches most wrong keys but not all: a random last byte of 01
    // passes, about once in 256 times. Callers therefore also distrust a result that does not
    // parse.
    for (std::size_t i = data.size() - count; i < data.size(); ++i) {
        if (static_cast<unsigned char>(data[i]) != count) {
            return false;
        }
    }
    data.erase(data.end() - count, data.end());
    return true;
}

// The value of the first line called `name`, as a view into `headers`. The colon must follow the
// name at once, so a longer name that starts alike does not match.
std::optional<std::string_view> header_value(std::string_view headers, std::string_view name) {
    for (std::size_t at = 0; at < headers.size();) {
        std::size_t end = headers.find('\n', at);
        if (end == std::string_view::npos) {
            // The last line may have no newline after it.
            end = headers.size();
        }
        std::string_view line = headers.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.starts_with(name) && line.substr(name.size()).starts_with(":")) {
            std::string_view value = line.substr(name.size() + 1);
            while (!value.empty() && value.front() == ' ') {
                value.remove_prefix(1);
            }
            return value;
        }
        at = end + 1;
    }
    return std::nullopt;
}

std::optional<Secret> bytes_of_hex(std::string_view hex) {
    // An even count also keeps hex[i + 1] within the text.
    if (hex.size() % 2 != 0) {
        return std::nullopt;
    }
    Secret bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int value = 0;
        for (std::size_t j = i; j < i + 2; ++j) {
            const char c = hex[j];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) {
                return std::nullopt;
            }
            // High digit first: "3F" is 3 * 16 + 15 = 63.
            value = value * 16 + digit;
        }
        bytes += static_cast<char>(value);
    }
    return bytes;
}

// The traditional encryption (Proc-Type: 4,ENCRYPTED): the key is
// OpenSSL's EVP_BytesToKey of the passphrase with MD5, salted with the
// first 8 bytes of the IV, one round.
std::optional<KeyRead> decrypt_traditional(std::string_view headers, Secret& der, std::string_view passphrase) {
    // Here nullopt is the good outcome, with `der` decrypted in place and its padding gone; a
    // KeyRead returned is the problem met.
    const std::optional<std::string_view> info = header_value(headers, "DEK-Info");
    // A missing header and a header without a comma both end as npos, so one test serves for both.
    const std::size_t comma = info ? info->find(',') : std::string_view::npos;
    if (comma == std::string_view::npos) {
        return damaged("is encrypted without a DEK-Info line that names its cipher and IV");
    }
    const std::string_view name = info->substr(0, comma);
    const PemCipher* cipher = nullptr;
    for (const PemCipher& known : PEM_CIPHERS) {
        if (known.dek_name == name) {
            cipher = &known;
        }
    }
    if (cipher == nullptr) {
        return key_problem(KeyProblem::Unsupported, "is encrypted with " + std::string(name) +
                                                        ", which vardeko cannot decrypt (it takes AES-128-CBC, "
                                                        "AES-192-CBC, AES-256-CBC and DES-EDE3-CBC)");
    }
    const std::size_t block = crypto::block_size_of(cipher->cipher);
    const std::optional<Secret> iv = bytes_of_hex(info->substr(comma + 1));
    // One block is 16 bytes for AES and 8 for triple DES, so the 8 bytes of salt taken below are
    // there.
    if (!iv || iv->size() != block) {
        return damaged("has a DEK-Info IV that is not one block in hexadecimal");
    }
    // Tested after the cipher and IV, so that a passphrase is asked for only when the file could
    // be decrypted with one.
    if (passphrase.empty()) {
        return key_problem(KeyProblem::NeedsPassphrase, "is encrypted");
    }
    const std::size_t key_size = crypto::key_size_of(cipher->cipher);
    Secret key;
    unsigned char digest[crypto::MD5_SIZE];
    // Each digest is MD5 of the digest before it (none at first), the passphrase and the salt, and
    // the digests are joined until they suffice. A 24-byte key takes two, 32 bytes, and the last 8
    // go unused.
    while (key.size() < key_size) {
        Secret input(key.size() >= crypto::MD5_SIZE ? std::string_view(key).substr(key.size() - crypto::MD5_SIZE)
                                                    : std::string_view());
        input.append(passphrase);
        input.append(iv->substr(0, 8));
        if (!crypto::md5(input, digest)) {
            return key_problem(KeyProblem::Unsupported, "is encrypted the traditional way, which needs MD5, and the "
                                                        "crypto library refuses MD5 here (FIPS mode)");
        }
        key.append(reinterpret_cast<const char*>(digest), crypto::MD5_SIZE);
    }
    wipe_memory(digest, sizeof digest);
    if (!crypto::cbc_decrypt(cipher->cipher, reinterpret_cast<const unsigned char*>(key.data()),
                             reinterpret_cast<const unsigned char*>(iv->data()), der)) {
        return damaged("is not whole cipher blocks");
    }
    if (!unpad(der, block)) {
        return wrong_passphrase();
    }
    return std::nullopt;
}

// EncryptedPrivateKeyInfo under PBES2: PBKDF2's salt, iterations and
// PRF, then the cipher and its IV, then the encrypted PrivateKeyInfo.
KeyRead read_encrypted_pkcs8(std::string_view der, std::string_view passphrase) {
    DerReader outer(der);
    // value_or("") turns a missing part into an empty reader, whose next required read fails. The
    // nested parts can so be opened in a row and checked together.
    DerReader info(outer.take(DER_SEQUENCE).value_or(""));
    DerReader scheme(info.take(DER_SEQUENCE).value_or(""));
    const auto encrypted = info.take(DER_OCTET_STRING);
    const std::optional<std::string> scheme_oid = scheme.oid();
    if (info.failed() || !scheme_oid) {
        return damaged("is not an encrypted PKCS#8 key inside");
    }
    if (*scheme_oid != OID_PBES2) {
        return key_problem(KeyProblem::Unsupported, "is encrypted by scheme " + *scheme_oid +
                                                        ", not PBES2 (convert it with openssl pkcs8 -topk8 "
                                                        "-v2 aes-256-cbc)");
    }
    DerReader parameters(scheme.take(DER_SEQUENCE).value_or(""));
    // The key derivation comes before the cipher in the file, so these two reads cannot change
    // places.
    DerReader kdf(parameters.take(DER_SEQUENCE).value_or(""));
    DerReader encryption(parameters.take(DER_SEQUENCE).value_or(""));
    const std::optional<std::string> kdf_oid = kdf.oid();
    if (!kdf_oid || *kdf_oid != OID_PBKDF2) {
        return key_problem(KeyProblem::Unsupported, "derives its key by " + kdf_oid.value_or("an unnamed KDF") +
                                                        ", not PBKDF2");
    }
    DerReader pbkdf2(kdf.take(DER_SEQUENCE).value_or(""));
    const auto salt = pbkdf2.take(DER_OCTET_STRING);
    const auto iterations = pbkdf2.small_integer();
    // Optional: the key's length, which the cipher says anyway.
    std::optional<std::uint64_t> key_length;
    // Optional parts have to be probed in the file's order: the key length, then the PRF.
    if (const auto length = pbkdf2.take_if(DER_INTEGER)) {
        key_length = 0;
        // At most two bytes are taken, so 20 gives 32 and 01 00 gives 256. The value is compared
        // with the cipher's own key size below.
        for (const char c : length->substr(0, 2)) {
            key_length = *key_length << 8 | static_cast<unsigned char>(c);
        }
        if (length->size() > 2) {
            return damaged("asks for a key of absurd length");
        }
    }
    // PBKDF2's parameters leave the PRF out when it is HMAC-SHA-1, so that is the default and not
    // an error.
    crypto::HmacHash hash = crypto::HmacHash::Sha1;
    if (const auto prf = pbkdf2.take_if(DER_SEQUENCE)) {
        DerReader named(*prf);
        const std::optional<std::string> prf_oid = named.oid();
        const Prf* found = nullptr;
        for (const Prf& known : PRFS) {
            // `prf_oid` is tested first, since the PRF's sequence may hold no readable OID.
            if (prf_oid && known.oid == *prf_oid) {
                found = &known;
            }
        }
        if (found == nullptr) {
            return key_problem(KeyProblem::Unsupported, "derives its key by PBKDF2 with " +
                                                            prf_oid.value_or("an unnamed hash") +
                                                            ", not HMAC-SHA-1, -SHA-256 or -SHA-512");
        }
        hash = found->hash;
    }
    const std::optional<std::string> cipher_oid = encryption.oid();
    const auto iv = encryption.take(DER_OCTET_STRING);
    // Past this check `salt`, `iterations`, `cipher_oid` and `iv` all hold values, as each failed
    // read marks its reader. They must not be dereferenced above it.
    if (pbkdf2.failed() || encryption.failed() || kdf.failed()) {
        return damaged("has encryption parameters that do not parse");
    }
    const PemCipher* cipher = nullptr;
    for (const PemCipher& known : PEM_CIPHERS) {
        if (known.oid == *cipher_oid) {
            cipher = &known;
        }
    }
    if (cipher == nullptr) {
        return key_problem(KeyProblem::Unsupported, "is encrypted with cipher " + *cipher_oid +
                                                        ", which vardeko cannot decrypt (it takes AES-CBC and "
                                                        "DES-EDE3-CBC)");
    }
    const std::size_t key_size = crypto::key_size_of(cipher->cipher);
    const std::size_t block = crypto::block_size_of(cipher->cipher);
    // A key length left out is accepted; one given has to match the cipher.
    if (iv->size() != block || (key_length && *key_length != key_size)) {
        return damaged("has an IV or key length that is not its cipher's");
    }
    // Checked before any derivation starts. The limit also makes the cast to unsigned long below
    // lossless where that type has 32 bits.
    if (*iterations == 0 || *iterations > MOST_PBKDF2_ITERATIONS) {
        return key_problem(KeyProblem::Unsupported, "asks for " + std::to_string(*iterations) +
                                                        " PBKDF2 iterations (vardeko takes 1 to " +
                                                        std::to_string(MOST_PBKDF2_ITERATIONS) + ")");
    }
    if (passphrase.empty()) {
        return key_problem(KeyProblem::NeedsPassphrase, "is encrypted");
    }
    // Room for the longest key in PEM_CIPHERS, the 32 bytes of AES-256; a cipher with a longer key
    // would need more.
    unsigned char key[32];
    // Decryption works in place, and `encrypted` is only a view of the caller's bytes, so it gets
    // a copy.
    Secret decrypted(*encrypted);
    const bool done = crypto::pbkdf2(hash, passphrase, *salt, static_cast<unsigned long>(*iterations), key,
                                     key_size) &&
                      crypto::cbc_decrypt(cipher->cipher, key, reinterpret_cast<const unsigned char*>(iv->data()),
                                          decrypted);
    // Wiped before `done` is looked at, so the derived key is cleared on both ways out.
    wipe_memory(key, sizeof key);
    if (!done) {
        return damaged("cannot be decrypted: not whole cipher blocks, or the crypto library refused");
    }
    if (!unpad(decrypted, block)) {
        return wrong_passphrase();
    }
    KeyRead read = read_pkcs8(decrypted);
    // Only Damaged is reinterpreted. An Unsupported answer stands, as the contents parsed far
    // enough to name what they are.
    return read.problem == KeyProblem::Damaged ? wrong_passphrase() : read;
}

}  // namespace

// The views in the returned block point into `file`, which must outlive it. Blocks with other
// labels, such as certificates, are passed over.
std::optional<PemBlock> find_pem_block(std::string_view file) {
    for (std::size_t at = file.find(BEGIN); at != std::string_view::npos; at = file.find(BEGIN, at + 1)) {
        const std::size_t label_at = at + BEGIN.size();
        const std::size_t label_end = file.find(DASHES, label_at);
        // With no dashes left there can be no later BEGIN either, so the search ends.
        if (label_end == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view label = file.substr(label_at, label_end - label_at);
        // A label has to end on its own line. Words before PRIVATE KEY are allowed, and
        // read_pem_key sorts out which of them it can read.
        if (!label.ends_with("PRIVATE KEY") || label.find('\n') != std::string_view::npos) {
            continue;
        }
        const std::size_t contents_at = label_end + DASHES.size();
        // The END line must repeat the label, so the END of another kind of block does not close
        // this one.
        const std::string end_line = std::string(END) + std::string(label) + std::string(DASHES);
        const std::size_t end_at = file.find(end_line, contents_at);
        if (end_at == std::string_view::npos) {
            return std::nullopt;
        }
        std::string_view contents = file.substr(contents_at, end_at - contents_at);
        PemBlock block{.label = label, .headers = {}, .body = contents};
        // Headers are lines with a colon, ended by an empty line.
        const std::size_t colon = contents.find(':');
        // Base64 has no colon, so one in the contents points to headers.
        if (colon != std::string_view::npos) {
            std::size_t blank = contents.find("\n\n");
            const std::size_t crlf_blank = contents.find("\r\n\r\n");
            // The earlier of the two kinds of empty line ends the headers, whichever line endings
            // the file uses.
            if (blank == std::string_view::npos || (crlf_blank != std::string_view::npos && crlf_blank < blank)) {
                blank = crlf_blank;
            }
            // With no empty line, or a colon only after it, the contents stay whole as the body.
            if (blank != std::string_view::npos && colon < blank) {
                block.headers = contents.substr(0, blank);
                // The body keeps the line breaks in front of it, which the base64 decoding meets
                // between its lines as well.
                block.body = contents.substr(blank);
            }
        }
        return block;
    }
    return std::nullopt;
}

KeyRead read_pem_key(const PemBlock& block, std::string_view passphrase) {
    std::optional<Secret> der = bytes_of_base64(block.body);
    if (!der) {
        return damaged("has armour around what is not base64");
    }
    // Without the header the comparison is with nullopt and gives false, so the key counts as
    // unencrypted.
    const bool encrypted = header_value(block.headers, "Proc-Type") == "4,ENCRYPTED";
    const std::string_view label = block.label;
    if (label == "RSA PRIVATE KEY" || label == "EC PRIVATE KEY") {
        if (encrypted) {
            // A value here is a problem to return; without one, `der` now holds the decrypted key.
            if (std::optional<KeyRead> failed = decrypt_traditional(block.headers, *der, passphrase)) {
                return *failed;
            }
        }
        // Outside PKCS#8 nothing else names the curve, so an EC key must carry its own.
        KeyRead read = label == "RSA PRIVATE KEY" ? read_pkcs1(*der) : read_sec1(*der, std::nullopt);
        // In an unencrypted file Damaged stays as it is, since no passphrase could be to blame.
        return encrypted && read.problem == KeyProblem::Damaged ? wrong_passphrase() : read;
    }
    if (label == "PRIVATE KEY") {
        return read_pkcs8(*der);
    }
    if (label == "ENCRYPTED PRIVATE KEY") {
        return read_encrypted_pkcs8(*der, passphrase);
    }
    if (label == "DSA PRIVATE KEY") {
        return key_problem(KeyProblem::Unsupported, "is a DSA key, which OpenSSH no longer takes");
    }
    return key_problem(KeyProblem::Unsupported, "is a \"" + std::string(label) + "\", which vardeko does not read");
}

}  // namespace vardeko
