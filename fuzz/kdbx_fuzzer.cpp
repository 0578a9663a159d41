// Feeds the KeePass readers any bytes: the outer header and its key
// derivation's parameters, KDBX 3.1's and 4's block streams (under the
// key of the seed files, so that a mutation past the HMAC reaches the
// payload), the XML of an export, and key files. None may crash, read out
// of bounds or run a key derivation past the bounds.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vault/kdbx_file.h"
#include "vault/kdbx_keys.h"
#include "vault/kdbx_xml.h"
#include "vault/keepass_entries.h"

using namespace vardeko;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    static const Secret password("test");
    static const Secret composite = composite_key(&password, nullptr);
    KeePassDatabase database;
    if (is_kdbx(bytes)) {
        // The key derivation of a seed file is cheap; one that asks more
        // than the seeds is refused before it runs, as a hostile file's is.
        std::size_t header_size = 0;
        KdbxProblem problem;
        const std::optional<KdbxHeader> header = parse_kdbx_header(bytes, header_size, problem);
        if (header && header->kdf.memory <= 1024 * 1024 && header->kdf.iterations <= 4 &&
            header->kdf.rounds <= 100000) {
            read_kdbx(bytes, composite, database);
        }
    } else {
        std::string why;
        read_keepass_xml(bytes, nullptr, database, why);
        std::string fault;
        key_of_key_file(bytes, fault);
    }
    plan_keepass_import(database, Database(), true, "");
    return 0;
}
