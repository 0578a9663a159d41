#pragma once

// Private keys in PEM files as OpenSSL writes them: PKCS#1 RSA ("RSA
// PRIVATE KEY"), SEC1 EC ("EC PRIVATE KEY"), either encrypted with the
// traditional Proc-Type and DEK-Info headers, and PKCS#8 ("PRIVATE KEY",
// and "ENCRYPTED PRIVATE KEY" under PBES2 with PBKDF2).

#include <optional>
#include <string>
#include <string_view>

#include "ssh/private_keys.h"

namespace vardeko {

// One armoured block: -----BEGIN LABEL-----, "Name: value" header lines,
// the base64 body, -----END LABEL-----.
struct PemBlock {
    std::string_view label;
    // The header lines as they are, empty when there are none.
    std::string_view headers;
    std::string_view body;
};

// The first block in `file` whose label ends in PRIVATE KEY; text around
// it (OpenSSL's "Bag Attributes") is let be.
std::optional<PemBlock> find_pem_block(std::string_view file);

// The key in a block other than OpenSSH's own.
KeyRead read_pem_key(const PemBlock& block, std::string_view passphrase);

}  // namespace vardeko
