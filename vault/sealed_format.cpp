/*
 * Turns a table of entries into one encrypted buffer and back, working in place in that buffer.
 * The master password and a salt give a 64-byte key, whose halves encrypt the contents and
 * authenticate the header. Opening goes from the header's bounds through the key and the header
 * check to decryption, and the table is changed only after the whole has proved authentic. Sealing
 * builds the plaintext with room around it, fills in the header, then encrypts. Both directions
 * take their offsets from one layout, computed from the version and the salt's length, and the
 * caller's key is reused while salt and parameters match.
 */
#include "vault/sealed_format.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

#include "crypto/crypto.h"
#include "vault/digest.h"
#include "vault/little_endian.h"
#include "vault/sealed_records.h"

namespace vardeko {

namespace {

const std::uint8_t KDF_ARGON2ID = 1;
const std::uint8_t CIPHER_CHACHA20_POLY1305 = 1;
const std::size_t MIN_SALT = 16;
const std::size_t MAX_SALT = 64;
const std::size_t SALT_SIZE = 32;
// The cipher's key and the header check's key are derived together in one Argon2id run and split
// by cipher_key and check_key.
const std::size_t KEY_SIZE = crypto::AEAD_KEY_SIZE + crypto::HMAC_SIZE;
const std::size_t GENERATION_SIZE = 8;

// Where the fields are, for a version and a salt of the given length.
struct Layout {
    std::uint8_t version;
    std::size_t salt_length;
    // Magic 8, version 1, derivation 1, three parameters of 4 each and the salt's length 1 make
    // 23. With a 32-byte salt the cipher byte is then at 55, the nonce at 56, the identity at 68,
    // the save count at 84, the check at 92 and the ciphertext at 124.
    std::size_t salt() const { return 23; }
    std::size_t cipher() const { return salt() + salt_length; }
    std::size_t nonce() const { return cipher() + 1; }
    // From version 2: the identity and the save count, before the check.
    std::size_t vault_id() const { return nonce() + crypto::AEAD_NONCE_SIZE; }
    std::size_t generation() const { return vault_id() + VAULT_ID_SIZE; }
    // Version 1 has neither identity nor count, so its check follows the nonce directly: at 68 for
    // a 32-byte salt, with the ciphertext at 100.
    std::size_t check() const { return version == 1 ? vault_id() : generation() + GENERATION_SIZE; }
    std::size_t ciphertext() const { return check() + crypto::HMAC_SIZE; }
    // The ciphertext holds the marker at least.
    std::size_t smallest_file() const { return ciphertext() + DATABASE_MARKER.size() + crypto::AEAD_TAG_SIZE; }
};

// Needs at least 23 bytes, which callers check first. The length goes through unsigned char so
// that a byte of 128 or more does not turn into a huge size.
Layout layout_of(std::string_view file) {
    return {static_cast<std::uint8_t>(file[8]), static_cast<unsigned char>(file[22])};
}

SealParameters parameters_of(std::string_view file) {
    return {read_u32(file, 10), read_u32(file, 14), read_u32(file, 18)};
}

const unsigned char* bytes_of(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

std::string_view cipher_key(const SealKey& key) {
    return std::string_view(key.key).substr(0, crypto::AEAD_KEY_SIZE);
}

// A view into the key, which must outlive it. On an empty key substr throws std::out_of_range, so
// a failed derivation cannot pass for a key.
std::string_view check_key(const SealKey& key) {
    return std::string_view(key.key).substr(crypto::AEAD_KEY_SIZE);
}

}  // namespace

std::string claimed_vault_id(std::string_view file) {
    if (!is_sealed(file) || file.size() < 23) {
        return {};
    }
    const Layout layout = layout_of(file);
    // The salt's length is not held to its bounds here, so the size is compared with the end of
    // the identity that this length gives: 84 bytes for a salt of 32.
    if (layout.version < 2 || file.size() < layout.generation()) {
        return {};
    }
    return std::string(file.substr(layout.vault_id(), VAULT_ID_SIZE));
}

// On failure the salt and parameters stay in the result and just the key bytes are cleared, which
// is what SealKey::empty looks at.
SealKey derive_seal_key(std::string_view password, Secret salt, const SealParameters& parameters) {
    SealKey key{std::move(salt), parameters, Secret(KEY_SIZE, '\0')};
    if (!crypto::argon2id(password, key.salt, {parameters.memory_kib, parameters.passes, parameters.lanes},
                          reinterpret_cast<unsigned char*>(key.key.data()), key.key.size())) {
        key.key.clear();
    }
    return key;
}

std::string new_vault_id() {
    std::string id(VAULT_ID_SIZE, '\0');
    crypto::random_bytes(id.data(), id.size());
    return id;
}

bool is_sealed(std::string_view file) {
    return file.starts_with(SEALED_MAGIC);
}

std::optional<std::string> sealing_refused() {
    if (crypto::offers_chacha20_poly1305()) {
        return std::nullopt;
    }
    return crypto::fips_mode() ? "the crypto library runs in FIPS mode, which refuses the sealed format's algorithms "
                                 "(ChaCha20-Poly1305)"
                               : "the crypto library does not offer the sealed format's cipher (ChaCha20-Poly1305)";
}

bool begins_like_sealed(std::string_view file) {
    if (file.empty()) {
        return false;
    }
    if (static_cast<unsigned char>(file[0]) >= 0x80) {
        return true;
    }
    // The first byte took the damage: the rest of the magic, as far as the
    // file goes, is there. A legacy file's second to seventh bytes are
    // "ARDEKO" XOR printable ASCII, never a capital letter as here (two
    // capitals XOR to a control byte), so not one of them can match.
    const std::string_view rest = file.substr(1, SEALED_MAGIC.size() - 1);
    // An empty rest would match as a prefix of anything, so a file of one byte below 0x80 is ruled
    // out first. A file cut short still matches: "xVD" leaves "VD", which begins the magic's
    // remainder.
    return !rest.empty() && SEALED_MAGIC.substr(1).starts_with(rest);
}

// Each cost is raised on its own and the lanes are kept: 32 MiB, 5 passes and 2 lanes become 64
// MiB, 5 passes and 2 lanes.
SealParameters strengthened(const SealParameters& parameters) {
    const SealParameters own;
    return {std::max(parameters.memory_kib, own.memory_kib), std::max(parameters.passes, own.passes),
            parameters.lanes};
}

// The checks run in the order that makes the next read valid: the fixed 23 bytes, then the version
// and salt length that fix the layout, then the size, then the cipher byte behind the salt.
std::optional<std::string> sealed_header_problem(std::string_view file, const SealBounds& bounds) {
    if (!is_sealed(file)) {
        return "not a sealed file";
    }
    if (file.size() < 23) {
        return "the file ends inside its header";
    }
    if (static_cast<std::uint8_t>(file[8]) < 1 || static_cast<std::uint8_t>(file[8]) > SEALED_VERSION) {
        return "format version " + std::to_string(static_cast<unsigned char>(file[8])) +
               ", this vardeko reads versions 1 to " + std::to_string(SEALED_VERSION);
    }
    if (static_cast<std::uint8_t>(file[9]) != KDF_ARGON2ID) {
        return "an unknown key derivation (" + std::to_string(static_cast<unsigned char>(file[9])) + ")";
    }
    const SealParameters parameters = parameters_of(file);
    // Argon2 needs 8 KiB for each lane. The lanes are held to their maximum before the
    // multiplication, so with the default bounds it cannot overflow.
    if (parameters.memory_kib < bounds.min_memory_kib || parameters.memory_kib > bounds.max_memory_kib ||
        parameters.passes < 1 || parameters.passes > bounds.max_passes || parameters.lanes < 1 ||
        parameters.lanes > bounds.max_lanes || parameters.memory_kib < 8 * parameters.lanes) {
        return "key derivation parameters out of bounds (" + std::to_string(parameters.memory_kib) + " KiB, " +
               std::to_string(parameters.passes) + " passes, " + std::to_string(parameters.lanes) + " lanes)";
    }
    const Layout layout = layout_of(file);
    if (layout.salt_length < MIN_SALT || layout.salt_length > MAX_SALT) {
        return "a salt of " + std::to_string(layout.salt_length) + " bytes";
    }
    // Callers rely on this size too: it keeps the header's fields in range and the subtraction of
    // the tag's size from wrapping.
    if (file.size() < layout.smallest_file()) {
        return "the file ends inside its header";
    }
    if (static_cast<std::uint8_t>(file[layout.cipher()]) != CIPHER_CHACHA20_POLY1305) {
        return "an unknown cipher (" + std::to_string(static_cast<unsigned char>(file[layout.cipher()])) + ")";
    }
    // Asked last, so that a fault in the file itself is reported before what this process lacks.
    return sealing_refused();
}

SealKey new_seal_key(std::string_view password, const SealParameters& parameters) {
    Secret salt(SALT_SIZE, '\0');
    crypto::random_bytes(salt.data(), salt.size());
    return derive_seal_key(password, std::move(salt), parameters);
}

std::size_t digest_of_sealed(std::string_view file) {
    Digester digester;
    digester.add(file.substr(0, layout_of(file).ciphertext()));
    digester.add(file.substr(file.size() - crypto::AEAD_TAG_SIZE));
    return digester.finish();
}

LoadResult unlock_sealed(std::string_view password, Secret& contents, Database& database, SealKey& key,
                         const SealBounds& bounds, SealedStamp* stamp) {
    const std::string_view file(contents);
    if (sealed_header_problem(file, bounds)) {
        return LoadResult::Damaged;
    }
    const Layout layout = layout_of(file);
    const std::string_view salt = file.substr(layout.salt(), layout.salt_length);
    const SealParameters parameters = parameters_of(file);
    // The run's key serves when it was derived for this salt; otherwise the
    // password gives one, kept only when the header's check accepts it.
    const bool key_serves = !key.empty() && std::string_view(key.salt) == salt && key.parameters == parameters;
    SealKey derived;
    if (!key_serves) {
        // With no password just the kept key can open the file, and here it does not fit.
        if (password.empty()) {
            return LoadResult::WrongPassword;
        }
        derived = derive_seal_key(password, Secret(salt), parameters);
        // The derivation fails only for want of its memory: as any
        // allocation that fails.
        if (derived.empty()) {
            throw std::bad_alloc();
        }
    }
    const SealKey& candidate = key_serves ? key : derived;
    unsigned char check[crypto::HMAC_SIZE];
    crypto::hmac_sha256(check_key(candidate), file.substr(0, layout.check()), check);
    // The check covers all header bytes before it, so a wrong password shows without decrypting
    // anything. A change to one of those bytes ends here as well.
    if (!crypto::equal_in_constant_time(check, bytes_of(file.substr(layout.check())), crypto::HMAC_SIZE)) {
        return LoadResult::WrongPassword;
    }
    if (!key_serves) {
        // From here on `key` is used, as `candidate` may refer to the emptied `derived`.
        key = std::move(derived);
    }
    const std::size_t start = layout.ciphertext();
    const std::size_t end = contents.size() - crypto::AEAD_TAG_SIZE;
    const std::size_t records = start + DATABASE_MARKER.size();
    // Decrypted in place, with no copy of the vault, and its entries read
    // a piece at a time as each is decrypted, while it is in the cache;
    // the table takes them only once the whole is authentic. A damaged
    // file's bytes are of no use afterwards, and are wiped.
    std::optional<LengthPrefixedReader> reader;
    if (layout.version > 1) {
        reader.emplace(contents.data(), records, end, layout.version);
    }
    // `decrypted` counts from the ciphertext's start, marker included, while the reader wants
    // offsets in the buffer: with the start at 124, a first piece of 65536 bytes gives
    // take(65660). Until the marker is complete the reader must not be called, since its position
    // lies past those bytes and its subtractions would wrap.
    const auto read_decrypted = [&](std::size_t decrypted) {
        return !reader || start + decrypted < records || reader->take(start + decrypted);
    };
    const std::size_t PIECE = 64 * 1024;
    // The header up to the ciphertext, check included, is the associated data. The marker can
    // still be compared afterwards because the reader moves entries down no further than
    // `records`.
    if (!crypto::aead_open(bytes_of(cipher_key(key)), bytes_of(file.substr(layout.nonce())), file.substr(0, start),
                           contents.data() + start, end - start, bytes_of(file.substr(end)), PIECE, read_decrypted) ||
        std::string_view(contents).substr(start, DATABASE_MARKER.size()) != DATABASE_MARKER) {
        wipe_memory(contents.data(), contents.size());
        contents.clear();
        return LoadResult::Damaged;
    }
    // Copied out before the buffer is handed over, since `file` is a view into it. A version 1
    // file leaves the identity empty and the count 0.
    SealedStamp found;
    if (layout.version > 1) {
        found = {std::string(file.substr(layout.vault_id(), VAULT_ID_SIZE)), read_u64(file, layout.generation())};
    }
    const bool taken = reader ? reader->finish(std::move(contents), database)
                              : take_records(std::move(contents), records, end, database);
    if (!taken) {
        // The reader's finish refuses before it moves from the buffer, so the plaintext is still
        // here to wipe.
        wipe_memory(contents.data(), contents.size());
        contents.clear();
        return LoadResult::Damaged;
    }
    // A table without entries does not take the buffer from finish, so it is emptied here in
    // either case.
    contents.clear();
    if (stamp != nullptr) {
        *stamp = std::move(found);
    }
    return LoadResult::Loaded;
}

Secret seal_sealed(const SealKey& key, const Database& database, const SealedStamp& stamp) {
    const Layout layout{SEALED_VERSION, key.salt.size()};
    // The room before and after comes as zero bytes, so header, ciphertext and tag share one
    // buffer that is not resized again, and `header` stays valid.
    Secret file = length_prefixed_records(database, layout.ciphertext(), crypto::AEAD_TAG_SIZE);
    char* const header = file.data();
    std::memcpy(header, SEALED_MAGIC.data(), SEALED_MAGIC.size());
    header[8] = static_cast<char>(SEALED_VERSION);
    header[9] = static_cast<char>(KDF_ARGON2ID);
    write_u32(header + 10, key.parameters.memory_kib);
    write_u32(header + 14, key.parameters.passes);
    write_u32(header + 18, key.parameters.lanes);
    header[22] = static_cast<char>(layout.salt_length);
    std::memcpy(header + layout.salt(), key.salt.data(), key.salt.size());
    header[layout.cipher()] = static_cast<char>(CIPHER_CHACHA20_POLY1305);
    // Random 96-bit nonces are safe for far more saves than a vault sees, so
    // they come from the strong generator, as the salt does.
    crypto::random_bytes(header + layout.nonce(), crypto::AEAD_NONCE_SIZE);
    // A shorter identity leaves zero bytes behind it, and a longer one is cut so as not to run
    // into the save count.
    std::memcpy(header + layout.vault_id(), stamp.vault_id.data(), std::min(stamp.vault_id.size(), VAULT_ID_SIZE));
    write_le(header + layout.generation(), stamp.generation, GENERATION_SIZE);
    unsigned char check[crypto::HMAC_SIZE];
    // Computed once all the fields before it are written, and stored before the encryption, which
    // authenticates the check along with the rest of the header.
    crypto::hmac_sha256(check_key(key), std::string_view(file).substr(0, layout.check()), check);
    std::memcpy(header + layout.check(), check, crypto::HMAC_SIZE);
    const std::size_t end = file.size() - crypto::AEAD_TAG_SIZE;
    if (!crypto::aead_seal(bytes_of(cipher_key(key)), bytes_of(std::string_view(file).substr(layout.nonce())),
                           std::string_view(file).substr(0, layout.ciphertext()), file.data() + layout.ciphertext(),
                           end - layout.ciphertext(), reinterpret_cast<unsigned char*>(file.data() + end))) {
        throw std::bad_alloc();
    }
    return file;
}

}  // namespace vardeko
