// Feeds the vault reader any bytes under any password.
//
// Input: one control byte, then the password (its length is the control
// byte's low five bits), then the rest. With the control byte's high bit
// clear the rest is the file as it lies on disk; with it set the rest is a
// plaintext, encrypted here first, so that the record parsing sees
// arbitrary text behind a marker that the password accepts: a legacy
// file's, or with bit 0x20 set too, the entries, details and deletions
// of a sealed file of the current version. With bit 0x40
// set, whatever the legacy file held is also sealed under a cheap key and
// one byte of the sealed file (chosen by the input's last bytes) changed:
// the sealed reader must refuse it. Input that starts with the sealed
// file's magic goes to the sealed reader as it is, with the derivation
// made cheap (fuzzing only: real files are held to far higher bounds).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "crypto/crypto.h"
#include "vault/copy_merge.h"
#include "vault/entry_details.h"
#include "vault/sealed_format.h"
#include "vault/vault_file.h"

using namespace vardeko;

namespace {

const SealParameters CHEAP{8, 1, 1};
const SealBounds FUZZ_BOUNDS{8, 1024, 2, 1};

SealKey cheap_key(std::string_view password) {
    return derive_seal_key(password, Secret(16, 's'), CHEAP);
}

// Sealed and opened again it is the same table, deletions included; with
// one byte changed it is refused, and the table is left as it was.
void check_sealed(std::string_view password, const Database& database, std::size_t change_at) {
    const SealKey key = cheap_key(password);
    Secret file = seal_sealed(key, database, {std::string(VAULT_ID_SIZE, 'i'), 1});
    Secret changed = file;
    Database opened;
    SealKey any;
    if (unlock_sealed(password, file, opened, any, FUZZ_BOUNDS) != LoadResult::Loaded || opened != database ||
        opened.deletions() != database.deletions()) {
        __builtin_trap();
    }
    changed[change_at % changed.size()] ^= 0x20;
    Database untouched;
    SealKey fresh;
    if (unlock_sealed(password, changed, untouched, fresh, FUZZ_BOUNDS) == LoadResult::Loaded ||
        !untouched.empty()) {
        __builtin_trap();
    }
}

// A sealed file of the current version holding the marker and `records`,
// which vardeko's writer would never produce: the parsing of entries,
// details and deletions sees any bytes. What opens has details that
// decode and encode again to the same, merge with themselves to nothing,
// and seal again to themselves.
void check_sealed_records(std::string_view password, std::string_view records, std::size_t change_at) {
    const SealKey key = cheap_key(password);
    const Secret empty = seal_sealed(key, {}, {std::string(VAULT_ID_SIZE, 'i'), 1});
    const std::size_t header = empty.size() - DATABASE_MARKER.size() - 8 - crypto::AEAD_TAG_SIZE;
    Secret file = empty.substr(0, header);
    file += DATABASE_MARKER;
    file += records;
    const std::size_t end = file.size();
    file.append(crypto::AEAD_TAG_SIZE, '\0');
    const auto* const cipher_key = reinterpret_cast<const unsigned char*>(key.key.data());
    const auto* const nonce = reinterpret_cast<const unsigned char*>(file.data() + 24 + key.salt.size());
    if (!crypto::aead_seal(cipher_key, nonce, std::string_view(file).substr(0, header), file.data() + header,
                           end - header, reinterpret_cast<unsigned char*>(file.data() + end))) {
        __builtin_trap();
    }
    Database database;
    SealKey opened;
    const LoadResult result = unlock_sealed(password, file, database, opened, FUZZ_BOUNDS);
    if (result != LoadResult::Loaded) {
        if (result != LoadResult::Damaged || !database.empty() || !database.deletions().empty()) {
            __builtin_trap();
        }
        return;
    }
    for (const Database::Entry entry : database) {
        const std::optional<EntryDetails> details = decode_details(entry.details);
        if (!details || database.find(entry.key) != entry.password) {
            __builtin_trap();
        }
        // Encoded again, the details parse in the current version and
        // decode to the same: a save never writes what the next open
        // refuses, nor loses what it read.
        const Secret again = encode_details(*details);
        if (!details_parse(again) || decode_details(again) != details) {
            __builtin_trap();
        }
    }
    // Merged with a copy of itself, the vault takes nothing, whatever its
    // entries' fields and times.
    if (plan_copy_merge(database, database, {true, static_cast<std::int64_t>(change_at)}).takes_entries()) {
        __builtin_trap();
    }
    check_sealed(password, database, change_at);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view whole(reinterpret_cast<const char*>(data), size);
    if (is_sealed(whole)) {
        Secret file(whole);
        Database database;
        SealKey key;
        if (!sealed_header_problem(file, FUZZ_BOUNDS)) {
            unlock_sealed("fuzz", file, database, key, FUZZ_BOUNDS);
        }
        return 0;
    }
    const bool is_plaintext = (data[0] & 0x80) != 0;
    const std::size_t change_at = data[size - 1] | std::size_t{data[size > 1 ? size - 2 : 0]} << 8;
    const std::size_t password_length = std::min<std::size_t>(data[0] & 0x1f, size - 1);
    const std::string_view password(reinterpret_cast<const char*>(data + 1), password_length);
    const std::string_view rest(reinterpret_cast<const char*>(data + 1 + password_length),
                                size - 1 - password_length);
    if (is_plaintext && (data[0] & 0x20) != 0 && !password.empty()) {
        check_sealed_records(password, rest, change_at);
        return 0;
    }
    Secret file = is_plaintext ? xor_cipher(password, Secret(DATABASE_MARKER) + Secret(rest)) : Secret(rest);

    const Secret as_read = file;
    Database database;
    const LoadResult result = unlock_database(password, file, database);
    if (result == LoadResult::WrongPassword) {
        if (!database.empty() || file != as_read) {
            __builtin_trap();
        }
        return 0;
    }
    // Only a load that counts takes the bytes over; a doubtful one leaves
    // them for the next password.
    if ((result == LoadResult::Loaded) != file.empty() || (result == LoadResult::Doubtful && file != as_read)) {
        __builtin_trap();
    }
    // Whatever the file held, what came out of it must save and read back
    // unchanged: no key or password may hold a separator.
    Database again;
    if (unlock_database(password, seal_database(password, database), again) == LoadResult::WrongPassword ||
        again != database) {
        __builtin_trap();
    }
    // The file's entries again over a table that holds them: the index
    // merges them in place of the old ones and ends up the same.
    if (unlock_database(password, Secret(as_read), again) != result || again != database) {
        __builtin_trap();
    }
    // Read again, the table is looked up before anything indexes it (a
    // file as vardeko writes it is searched in its bytes): every key is
    // found there too, and a key just past each one only where the index
    // finds it.
    Database fresh;
    if (unlock_database(password, Secret(as_read), fresh) != result) {
        __builtin_trap();
    }
    for (const Database::Entry entry : database) {
        const std::string past = std::string(entry.key) + '\x01';
        if (fresh.find(entry.key) != entry.password || fresh.contains(past) != database.contains(past)) {
            __builtin_trap();
        }
    }
    // Every key is found where the index puts it.
    for (const Database::Entry entry : database) {
        if (database.find(entry.key) != entry.password) {
            __builtin_trap();
        }
    }
    if ((data[0] & 0x40) != 0 && !password.empty()) {
        check_sealed(password, database, change_at);
    }
    return 0;
}
