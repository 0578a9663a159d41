#include "vault/check_record.h"

#include <cstdint>

#include "crypto/crypto.h"

namespace vardeko {

namespace {

// "VDKCHECK", a version byte, the file's size and digest (8 bytes each,
// least significant first), a 16-byte salt and HMAC-SHA-256(salt, master
// password).
constexpr std::string_view CHECK_MAGIC = "VDKCHECK";
const char CHECK_VERSION = 1;
const std::size_t SALT_SIZE = 16;
static_assert(CHECK_RECORD_SIZE == CHECK_MAGIC.size() + 1 + 8 + 8 + SALT_SIZE + crypto::HMAC_SIZE);

void put_number(std::string& out, std::uint64_t value) {
    for (int byte = 0; byte < 8; ++byte) {
        out += static_cast<char>((value >> (8 * byte)) & 0xff);
    }
}

std::uint64_t number_at(std::string_view bytes, std::size_t at) {
    std::uint64_t value = 0;
    for (std::size_t byte = 0; byte < 8; ++byte) {
        // Without the step through unsigned char, a byte such as 0xff would be sign-extended where
        // char is signed and would set all the bits above it.
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + byte])) << (8 * byte);
    }
    return value;
}

}  // namespace

std::string check_record_path(const std::string& vault_path) {
    return vault_path + std::string(CHECK_RECORD_SUFFIX);
}

std::string make_check_record(std::string_view master_password, const FileStamp& written) {
    std::string record(CHECK_MAGIC);
    record += CHECK_VERSION;
    put_number(record, written.size);
    put_number(record, written.digest);
    std::string salt(SALT_SIZE, '\0');
    crypto::random_bytes(salt.data(), salt.size());
    record += salt;
    unsigned char digest[crypto::HMAC_SIZE];
    crypto::hmac_sha256(salt, master_password, digest);
    record.append(reinterpret_cast<const char*>(digest), sizeof digest);
    return record;
}

namespace {

const std::size_t SIZE_AT = CHECK_MAGIC.size() + 1;

bool readable(std::string_view record) {
    return record.size() == CHECK_RECORD_SIZE && record.starts_with(CHECK_MAGIC) &&
           record[CHECK_MAGIC.size()] == CHECK_VERSION;
}

bool salted_digest_matches(std::string_view record, std::string_view password) {
    const std::string_view salt = record.substr(SIZE_AT + 16, SALT_SIZE);
    unsigned char digest[crypto::HMAC_SIZE];
    crypto::hmac_sha256(salt, password, digest);
    const auto* stored = reinterpret_cast<const unsigned char*>(record.data() + SIZE_AT + 16 + SALT_SIZE);
    return crypto::equal_in_constant_time(digest, stored, sizeof digest);
}

}  // namespace

bool names_password(std::string_view record, std::string_view password) {
    return readable(record) && salted_digest_matches(record, password);
}

CheckVerdict check_password(std::string_view record, const FileStamp& file, std::string_view password) {
    if (!readable(record)) {
        return CheckVerdict::Absent;
    }
    if (!file.exists || number_at(record, SIZE_AT) != file.size || number_at(record, SIZE_AT + 8) != file.digest) {
        return CheckVerdict::Stale;
    }
    return salted_digest_matches(record, password) ? CheckVerdict::Right : CheckVerdict::Wrong;
}

}  // namespace vardeko
