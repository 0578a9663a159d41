// Feeds the vault reader any bytes under any password.
//
// Input: one control byte, then the password (its length is the control
// byte's low five bits), then the rest. With the control byte's high bit
// clear the rest is the file as it lies on disk; with it set the rest is a
// plaintext, encrypted here first, so that the record parsing sees
// arbitrary text behind a marker that the password accepts.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "vault/vault_file.h"

using namespace vardeko;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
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
    return 0;
}
