// Feeds the private key readers any bytes: OpenSSH's format and its
// private part, PEM's armour and headers, and the DER of PKCS#1, SEC1 and
// PKCS#8. None may crash or read out of bounds. The key derivations a file
// asks for run only where they are cheap (the traditional PEM encryption's
// one round of MD5): bcrypt and PBKDF2 are asked for their passphrase
// first, and get none.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ssh/agent_protocol.h"
#include "ssh/private_keys.h"

using namespace vardeko;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const bool cheap = bytes.find("DEK-Info") != std::string_view::npos;
    const KeyRead read = read_private_key(bytes, cheap ? "battery staple" : "");
    if (read.key) {
        key_fingerprint(*read.key);
        add_identity_request(*read.key, {.lifetime = 60, .confirm = true});
        remove_identity_request(*read.key);
    }
    return 0;
}
