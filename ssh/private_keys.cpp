// The key model and OpenSSH's own format (PROTOCOL.key): "openssh-key-v1",
// a cipher and a KDF named in the file, the public key, then the private
// section, encrypted under the passphrase or not, with two equal check
// words in front that tell a wrong passphrase.

#include "ssh/private_keys.h"


#include "crypto/bcrypt_pbkdf.h"
#include "crypto/kdbx_crypto.h"
#include "crypto/key_file_crypto.h"
#include "platform/terminal_clipboard.h"
#include "vault/base64.h"
#include "ssh/pem_keys.h"
#include "ssh/ssh_wire.h"

namespace vardeko {

namespace {

// Turns the text of a private key file into an SshKey, or into a KeyProblem with a reason phrased
// to follow a subject. read_private_key finds the armoured block and picks a reader by its label.
// For OpenSSH's label, read_openssh_key walks the outer fields, decrypts the private section if a
// cipher is named, and hands it to private_key_of. That passes the raw numbers to ed25519_key,
// rsa_key or ecdsa_key, which check them and build two encodings: public_blob, for comparing and
// fingerprinting, and private_fields, which carries the private numbers. Decryption must come
// before the check words, and the key must be read before its padding.
constexpr std::string_view OPENSSH_LABEL = "OPENSSH PRIVATE KEY";
// The length is given because the magic ends in a NUL that belongs to it: 14 characters and the
// NUL make 15. Built from the bare literal, the view would stop at the NUL, and the reader set up
// after the magic would start one byte early.
constexpr std::string_view OPENSSH_MAGIC{"openssh-key-v1\0", 15};

// Ties a curve's SSH name to the crypto library's name for it. ecdsa_key uses size to bound the
// scalar and bits for the key size it reports.
struct Curve {
    std::string_view name;
    const char* library_name;
    // Bytes of a coordinate and of the scalar.
    std::size_t size;
    // Not simply 8 * size: a P-521 coordinate needs 66 bytes, which is 528 bits, of which 521 are
    // used.
    std::size_t bits;
};

const Curve CURVES[] = {
    {"nistp256", "NIST P-256", 32, 256},
    {"nistp384", "NIST P-384", 48, 384},
    {"nistp521", "NIST P-521", 66, 521},
};

// The pointer goes into the static table, so callers may keep it; null means the curve is not one
// of those listed.
const Curve* curve_named(std::string_view name) {
    for (const Curve& curve : CURVES) {
        if (curve.name == name) {
            return &curve;
        }
    }
    return nullptr;
}

// Length in bits of a big-endian number, leading zero bytes ignored. Bytes 00 01 00 shrink to 01
// 00, giving 8 * 1 + 1 = 9. Empty or all-zero input gives 0, which rsa_key takes as a missing
// part.
std::size_t bits_of(std::string_view magnitude) {
    while (!magnitude.empty() && magnitude.front() == '\0') {
        magnitude.remove_prefix(1);
    }
    if (magnitude.empty()) {
        return 0;
    }
    std::size_t bits = 8 * (magnitude.size() - 1);
    // Adds the significant bits of the top byte: 0x80 takes eight shifts to reach 0, so a 256-byte
    // modulus starting with it counts 8 * 255 + 8 = 2048.
    for (auto top = static_cast<unsigned char>(magnitude.front()); top != 0; top >>= 1) {
        ++bits;
    }
    return bits;
}

// Copies out of a Secret into an ordinary string. It is used here for public blobs and
// fingerprints; private numbers stay in Secret.
std::string plain(const Secret& bytes) {
    return std::string(bytes.data(), bytes.size());
}

KeyRead damaged(std::string reason) {
    return key_problem(KeyProblem::Damaged, std::move(reason));
}

// A cipher OpenSSH writes key files with, as vardeko decrypts it.
enum class Mode { Ctr, Cbc, Gcm, ChaChaPoly };
// One row says how to cut up the derived bytes (key_size of key, then iv_size of IV), which
// decryption to run, and whether a tag follows the private part.
struct OpenSshCipher {
    std::string_view name;
    Mode mode;
    // The AES of the others; ChaCha20's key is two keys, 64 bytes.
    crypto::FileCipher cipher;
    std::size_t key_size;
    std::size_t iv_size;
    // The private part is whole blocks of it.
    std::size_t block;
};

// Names are matched exactly against the file's. For any row, key_size + iv_size has to fit the
// derived buffer in read_openssh_key, BCRYPT_PBKDF_MOST_SIZE bytes. The ChaCha row has no derived
// IV, and its Aes256 is a filler that decrypt_section does not pass on.
const OpenSshCipher OPENSSH_CIPHERS[] = {
    {"aes256-ctr", Mode::Ctr, crypto::FileCipher::Aes256, 32, 16, 16},
    {"aes192-ctr", Mode::Ctr, crypto::FileCipher::Aes192, 24, 16, 16},
    {"aes128-ctr", Mode::Ctr, crypto::FileCipher::Aes128, 16, 16, 16},
    {"aes256-cbc", Mode::Cbc, crypto::FileCipher::Aes256, 32, 16, 16},
    {"aes192-cbc", Mode::Cbc, crypto::FileCipher::Aes192, 24, 16, 16},
    {"aes128-cbc", Mode::Cbc, crypto::FileCipher::Aes128, 16, 16, 16},
    {"aes256-gcm@openssh.com", Mode::Gcm, crypto::FileCipher::Aes256, 32, crypto::GCM_IV_SIZE, 16},
    {"aes128-gcm@openssh.com", Mode::Gcm, crypto::FileCipher::Aes128, 16, crypto::GCM_IV_SIZE, 16},
    {"chacha20-poly1305@openssh.com", Mode::ChaChaPoly, crypto::FileCipher::Aes256, crypto::CHACHA_POLY_KEY_SIZE, 0,
     8},
};

// Decides whether read_openssh_key reads a tag, so it must name the same modes whose branches in
// decrypt_section dereference one.
bool authenticated(const OpenSshCipher& cipher) {
    return cipher.mode == Mode::Gcm || cipher.mode == Mode::ChaChaPoly;
}

// Decrypts the private part in place; what stands in the way when it
// cannot be. A wrong passphrase shows in the check words after, or here in
// the tag of an authenticated cipher.
std::optional<KeyRead> decrypt_section(const OpenSshCipher& cipher, const unsigned char* derived,
                                       const std::optional<std::string_view>& tag, Secret& section) {
    // bcrypt's output is one run, key first: for aes256-ctr bytes 0 to 31 are the key and 32 to 47
    // the IV.
    const unsigned char* key = derived;
    const unsigned char* iv = derived + cipher.key_size;
    bool done = false;
    // Starts true because CTR and CBC have no tag to check and leave it alone; for them the check
    // words do that work.
    bool authentic = true;
    switch (cipher.mode) {
    case Mode::Ctr:
        done = crypto::ctr_decrypt(cipher.cipher, key, iv, section);
        break;
    case Mode::Cbc:
        done = crypto::cbc_decrypt(cipher.cipher, key, iv, section);
        break;
    case Mode::Gcm:
        // The tag is dereferenced without a test: the caller has already returned if an
        // authenticated cipher's tag could not be read.
        done = crypto::gcm_open(cipher.cipher, key, iv, section, reinterpret_cast<const unsigned char*>(tag->data()),
                                authentic);
        break;
    case Mode::ChaChaPoly:
        done = crypto::openssh_chacha_poly_open(key, section, reinterpret_cast<const unsigned char*>(tag->data()),
                                                authentic);
        break;
    }
    // Tested before authentic, so that a cipher the library refuses is not reported as a wrong
    // passphrase.
    if (!done) {
        return key_problem(KeyProblem::Unsupported, "cannot be decrypted here: the crypto library refused " +
                                                        std::string(cipher.name) +
                                                        (crypto::fips_mode() ? " (it runs in FIPS mode)" : ""));
    }
    if (!authentic) {
        return key_problem(KeyProblem::WrongPassphrase, "does not open with this passphrase (or is damaged)");
    }
    return std::nullopt;
}

// One key of a private section: its type, its fields, its comment.
KeyRead private_key_of(WireReader& section) {
    const std::optional<std::string_view> type = section.string();
    if (!type) {
        return damaged("ends inside its private part");
    }
    if (*type == "ssh-ed25519") {
        const auto public_key = section.string();
        const auto secret = section.string();
        const auto comment = section.string();
        // Testing the last field alone relies on the reader failing every read after the first
        // failed one. The 64-byte secret is the 32-byte seed followed by the public key again, so
        // its second half must equal the field before it.
        if (!comment || secret->size() != 64 || public_key->size() != crypto::ED25519_KEY_SIZE ||
            secret->substr(32) != *public_key) {
            return damaged("holds an Ed25519 key whose parts do not fit together");
        }
        return ed25519_key(secret->substr(0, 32), *public_key, std::string(*comment));
    }
    if (*type == "ssh-rsa") {
        // The order on the wire in a private section: n comes before e here, while the public blob
        // has e first.
        const auto n = section.mpint();
        const auto e = section.mpint();
        const auto d = section.mpint();
        const auto iqmp = section.mpint();
        const auto p = section.mpint();
        const auto q = section.mpint();
        const auto comment = section.string();
        if (!comment) {
            return damaged("holds an RSA key cut short");
        }
        return rsa_key(*n, *e, *d, *iqmp, *p, *q, std::string(*comment));
    }
    if (type->starts_with("ecdsa-sha2-")) {
        const auto curve = section.string();
        const auto point = section.string();
        const auto d = section.mpint();
        const auto comment = section.string();
        if (!comment) {
            return damaged("holds an ECDSA key cut short");
        }
        // The curve is written twice, inside the type and as its own field: "ecdsa-sha2-nistp256"
        // must be followed by "nistp256".
        if (*type != "ecdsa-sha2-" + std::string(*curve)) {
            return damaged("holds an ECDSA key whose curve is not its type's");
        }
        return ecdsa_key(*curve, *point, *d, std::string(*comment));
    }
    // Comes before the certificate test, so a security key's certificate, whose type also starts
    // with "sk-", is reported as a security key.
    if (type->starts_with("sk-")) {
        return key_problem(KeyProblem::Unsupported, "is a security key's (" + std::string(*type) +
                                                        "), whose private half stays on the device");
    }
    if (type->find("-cert-") != std::string_view::npos) {
        return key_problem(KeyProblem::Unsupported, "is a certificate (" + std::string(*type) + ")");
    }
    return key_problem(KeyProblem::Unsupported, "is of type " + std::string(*type) +
                                                    ", which vardeko does not add (it adds Ed25519, RSA and "
                                                    "ECDSA keys)");
}

KeyRead read_openssh_key(std::string_view body, std::string_view passphrase) {
    // Held in a Secret since an unencrypted file has its private numbers in here. The views read
    // below point into it, so it must live as long as they are used, down to the comparison with
    // public_blob.
    const std::optional<Secret> decoded = bytes_of_base64(body);
    if (!decoded || !std::string_view(*decoded).starts_with(OPENSSH_MAGIC)) {
        return damaged("is not in OpenSSH's key format inside its armour");
    }
    WireReader file(std::string_view(*decoded).substr(OPENSSH_MAGIC.size()));
    const auto cipher_name = file.string();
    const auto kdf_name = file.string();
    const auto kdf_options = file.string();
    const auto count = file.uint32();
    const auto public_blob = file.string();
    const auto encrypted = file.string();
    // One test covers the six reads above; the dereferences that follow depend on it.
    if (file.failed()) {
        return damaged("ends before its private part");
    }
    if (*count != 1) {
        return key_problem(KeyProblem::Unsupported, "holds " + std::to_string(*count) + " keys, not one");
    }
    // A copy, because decryption works in place and the decoded file is still being read, for the
    // tag and the public key.
    Secret section(*encrypted);
    if (*cipher_name != "none") {
        const OpenSshCipher* cipher = nullptr;
        for (const OpenSshCipher& known : OPENSSH_CIPHERS) {
            if (known.name == *cipher_name) {
                cipher = &known;
            }
        }
        if (cipher == nullptr) {
            return key_problem(KeyProblem::Unsupported, "is encrypted with " + std::string(*cipher_name) +
                                                            ", which vardeko cannot decrypt (it takes aes256-ctr, "
                                                            "ssh-keygen's own, the other AES ones and "
                                                            "chacha20-poly1305@openssh.com)");
        }
        if (*kdf_name != "bcrypt") {
            return key_problem(KeyProblem::Unsupported,
                               "has its passphrase derived by " + std::string(*kdf_name) + ", not bcrypt");
        }
        // The KDF options are a string that is itself wire-encoded: the salt as a string, then the
        // rounds as a uint32.
        WireReader options(*kdf_options);
        const auto salt = options.string();
        const auto rounds = options.uint32();
        if (options.failed() || salt->empty()) {
            return damaged("names bcrypt without its salt and rounds");
        }
        // The count comes from the file and bcrypt's running time grows with it, so it is bounded
        // before any derivation starts.
        if (*rounds == 0 || *rounds > crypto::BCRYPT_PBKDF_MOST_ROUNDS) {
            return key_problem(KeyProblem::Unsupported,
                               "asks for " + std::to_string(*rounds) + " rounds of bcrypt (vardeko takes 1 to " +
                                   std::to_string(crypto::BCRYPT_PBKDF_MOST_ROUNDS) + ")");
        }
        // An authenticated cipher's tag follows the private part.
        const std::optional<std::string_view> tag =
            authenticated(*cipher) ? file.bytes(crypto::AEAD_FILE_TAG_SIZE) : std::nullopt;
        // For CTR and CBC nothing was read since the last test, so this can fire just for a
        // missing tag.
        if (file.failed()) {
            return damaged("ends before the tag of its private part");
        }
        // Asked after the cipher, KDF and rounds have been accepted, so nobody is prompted for a
        // file that could not be opened anyway, and before the slow derivation.
        if (passphrase.empty()) {
            return key_problem(KeyProblem::NeedsPassphrase, "is encrypted");
        }
        if (section.size() % cipher->block != 0) {
            return damaged("has a private part that is not whole cipher blocks");
        }
        unsigned char derived[crypto::BCRYPT_PBKDF_MOST_SIZE];
        // Key and IV are derived in one call: 32 + 16 = 48 bytes for aes256-ctr, 64 + 0 for
        // ChaCha20. The size must be exact, since bcrypt_pbkdf's output bytes depend on the length
        // asked for.
        const std::size_t derived_size = cipher->key_size + cipher->iv_size;
        if (!crypto::bcrypt_pbkdf(passphrase, *salt, *rounds, derived, derived_size)) {
            return damaged("has bcrypt parameters that derive no key");
        }
        std::optional<KeyRead> failed = decrypt_section(*cipher, derived, tag, section);
        // Runs before the result is looked at, so the key and IV are wiped whether decryption
        // worked or not.
        wipe_memory(derived, derived_size);
        if (failed) {
            return *failed;
        }
    } else if (*kdf_name != "none") {
        return damaged("names a KDF but no cipher");
    }
    // Reads the section in place, so it is set up after decryption.
    WireReader reader(section);
    const auto check = reader.uint32();
    const auto check_again = reader.uint32();
    if (reader.failed()) {
        return damaged("has a private part too short for its check words");
    }
    // A wrong passphrase under CTR or CBC yields noise, whose two words agree by chance about once
    // in 2^32. With no cipher a passphrase cannot be to blame, so the file is called damaged.
    if (*check != *check_again) {
        return *cipher_name == "none" ? damaged("has check words that differ")
                                      : key_problem(KeyProblem::WrongPassphrase, "does not open with this passphrase");
    }
    KeyRead read = private_key_of(reader);
    if (!read.key) {
        return read;
    }
    // What is left is padding: 1, 2, 3 ... up to the block.
    const std::string_view padding = reader.rest();
    // Five bytes left over must be 01 02 03 04 05; none left over passes too.
    for (std::size_t i = 0; i < padding.size(); ++i) {
        if (static_cast<unsigned char>(padding[i]) != i + 1) {
            return damaged("has more after its key than padding");
        }
    }
    // The outer public key is stored unencrypted, apart from the private section. It has to equal
    // the blob rebuilt from the private fields, or the file would show one key and hold another.
    if (read.key->public_blob != *public_blob) {
        return damaged("holds a private key that is not its public key's");
    }
    return read;
}

}  // namespace

// A quick text test that decodes nothing: a file that passes may still be turned down by
// read_private_key.
bool looks_like_private_key(std::string_view file) {
    return file.find("-----BEGIN ") != std::string_view::npos &&
           file.find("PRIVATE KEY-----") != std::string_view::npos;
}

KeyRead read_private_key(std::string_view file, std::string_view passphrase) {
    const std::optional<PemBlock> block = find_pem_block(file);
    if (!block) {
        // With no block found, the start of the file serves to give a more helpful reason for
        // common mix-ups.
        if (file.starts_with("PuTTY-User-Key-File-")) {
            return key_problem(KeyProblem::NotAKey, "is PuTTY's (.ppk): export it from PuTTYgen as an OpenSSH key");
        }
        if (file.starts_with("ssh-") || file.starts_with("ecdsa-") || file.starts_with("sk-")) {
            return key_problem(KeyProblem::NotAKey, "is a public key, not the private one");
        }
        return key_problem(KeyProblem::NotAKey, "is not a private key file (no BEGIN ... PRIVATE KEY line)");
    }
    if (block->label == OPENSSH_LABEL) {
        return read_openssh_key(block->body, passphrase);
    }
    return read_pem_key(*block, passphrase);
}

// The form ssh-keygen prints: SHA-256 of the public blob in base64 without padding. 32 bytes
// encode to 44 characters, the last one '=', so 43 remain.
std::string key_fingerprint(const SshKey& key) {
    unsigned char digest[crypto::SHA256_SIZE];
    crypto::sha256(key.public_blob, digest);
    Secret encoded = base64_of(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
    while (!encoded.empty() && encoded.back() == '=') {
        encoded.pop_back();
    }
    return "SHA256:" + plain(encoded);
}

// Whatever is neither Ed25519 nor RSA is called ECDSA, which holds for the types the three
// builders below set. A new key type needs its own case here.
std::string key_kind(const SshKey& key) {
    if (key.type == "ssh-ed25519") {
        return "ED25519";
    }
    return key.type == "ssh-rsa" ? "RSA" : "ECDSA";
}

// The public half is recomputed from the seed and used in both encodings. An empty public_key
// means the caller has none to compare.
KeyRead ed25519_key(std::string_view seed, std::string_view public_key, std::string comment) {
    unsigned char computed[crypto::ED25519_KEY_SIZE];
    if (seed.size() != crypto::ED25519_KEY_SIZE || !crypto::ed25519_public_key(seed, computed)) {
        return damaged("holds an Ed25519 key of the wrong size");
    }
    const std::string_view derived(reinterpret_cast<const char*>(computed), sizeof computed);
    if (!public_key.empty() && public_key != derived) {
        return damaged("holds an Ed25519 key whose public half is not its private half's");
    }
    SshKey key;
    key.type = "ssh-ed25519";
    key.comment = std::move(comment);
    key.bits = 256;
    Secret blob;
    append_string(blob, key.type);
    append_string(blob, derived);
    key.public_blob = plain(blob);
    append_string(key.private_fields, key.type);
    append_string(key.private_fields, derived);
    // Rebuilds the 64-byte form, seed then public key, that private_key_of takes apart.
    Secret secret(seed);
    secret.append(derived);
    append_string(key.private_fields, secret);
    return {std::move(key), KeyProblem::None, ""};
}

KeyRead rsa_key(std::string_view n, std::string_view e, std::string_view d, std::string_view iqmp,
                std::string_view p, std::string_view q, std::string comment) {
    // bits_of gives 0 for an absent or zero number, so this catches missing parts as well as short
    // moduli. A 512-bit n is reported as Unsupported, an empty n as damaged.
    if (bits_of(n) < 1024 || bits_of(e) == 0 || bits_of(d) == 0 || bits_of(p) == 0 || bits_of(q) == 0 ||
        bits_of(iqmp) == 0) {
        return bits_of(n) < 1024 && bits_of(n) > 0
                   ? key_problem(KeyProblem::Unsupported, "is an RSA key of " + std::to_string(bits_of(n)) +
                                                              " bits, which agents refuse (1024 at least)")
                   : damaged("holds an RSA key with a part missing");
    }
    SshKey key;
    key.type = "ssh-rsa";
    key.comment = std::move(comment);
    key.bits = bits_of(n);
    Secret blob;
    append_string(blob, key.type);
    // The public blob takes e before n, the reverse of the private fields below. Swapping them
    // would change the fingerprint and break the comparison with the file's public key.
    append_mpint(blob, e);
    append_mpint(blob, n);
    key.public_blob = plain(blob);
    append_string(key.private_fields, key.type);
    for (const std::string_view part : {n, e, d, iqmp, p, q}) {
        append_mpint(key.private_fields, part);
    }
    return {std::move(key), KeyProblem::None, ""};
}

// Recomputes the public point from the scalar d; an empty point means there is none to compare.
KeyRead ecdsa_key(std::string_view curve_name, std::string_view point, std::string_view d, std::string comment) {
    const Curve* curve = curve_named(curve_name);
    if (curve == nullptr) {
        return key_problem(KeyProblem::Unsupported, "is an ECDSA key on a curve agents do not take (" +
                                                        std::string(curve_name) + ")");
    }
    // A zero byte in front, such as one that keeps a number positive, is not part of its size: a
    // P-256 scalar of 33 bytes starting with 00 becomes 32 and passes the test below.
    while (!d.empty() && d.front() == '\0') {
        d.remove_prefix(1);
    }
    Secret computed;
    if (d.empty() || d.size() > curve->size || !crypto::ec_public_point(curve->library_name, d, computed)) {
        return damaged("holds an ECDSA key whose private part is not on its curve");
    }
    if (!point.empty() && point != std::string_view(computed)) {
        return damaged("holds an ECDSA key whose public half is not its private half's");
    }
    SshKey key;
    key.type = "ecdsa-sha2-" + std::string(curve->name);
    key.comment = std::move(comment);
    key.bits = curve->bits;
    Secret blob;
    append_string(blob, key.type);
    append_string(blob, curve->name);
    append_string(blob, computed);
    key.public_blob = plain(blob);
    append_string(key.private_fields, key.type);
    append_string(key.private_fields, curve->name);
    append_string(key.private_fields, computed);
    // Written as an mpint, unlike the point, which is a plain string; private_key_of reads the two
    // the same way.
    append_mpint(key.private_fields, d);
    return {std::move(key), KeyProblem::None, ""};
}

}  // namespace vardeko
