// Feeds the vault reader any bytes under any password.
//
// Input: one control byte, then the password (its length is the control
// byte's low five bits), then the rest. With the control byte's high bit
// clear the rest is the file as it lies on disk; with it set the rest is a
// plaintext, encrypted here first, so that the record parsing sees
// arbitrary text behind a marker that the password accepts. With bit 0x40
// set, whatever the legacy file held is also sealed under a cheap key and
// one byte of the sealed file (chosen by the input's last bytes) changed:
// the sealed reader must refuse it. Input that starts with the sealed
// file's magic goes to the sealed reader as it is, with the derivation
// made cheap (fuzzing only: real files are held to far higher bounds).

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "vault/sealed_format.h"
#include "vault/vault_file.h"

using namespace vardeko;

namespace {

const SealParameters CHEAP{8, 1, 1};
const SealBounds FUZZ_BOUNDS{8, 1024, 2, 1};

// Sealed and opened again it is the same table; with one byte changed it
// is refused, and the table is left as it was.
void check_sealed(std::string_view password, const Database& database, std::size_t change_at) {
    const SealKey key = derive_seal_key(password, Secret(16, 's'), CHEAP);
    Secret file = seal_sealed(key, database, {std::string(VAULT_ID_SIZE, 'i'), 1});
    Secret changed = file;
    Database opened;
    SealKey any;
    if (unlock_sealed(password, file, opened, any, FUZZ_BOUNDS) != LoadResult::Loaded || opened != database) {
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
    const std::size_t password_length = std::min<std::size_t>(data[0] & 0x1f, size - 1);
    const std::string_view password(reinterpret_cast<const char*>(data + 1), password_length);
    const std::string_view rest(reinterpret_cast<const char*>(data + 1 + password_length),
                                size - 1 - password_length);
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
    // Every key is found where the index puts it.
    for (const auto& [key, stored] : database) {
        if (database.find(key) != stored) {
            __builtin_trap();
        }
    }
    if ((data[0] & 0x40) != 0 && !password.empty()) {
        check_sealed(password, database, data[size - 1] | std::size_t{data[size > 1 ? size - 2 : 0]} << 8);
    }
    return 0;
}
