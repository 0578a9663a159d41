#pragma once

// SSH private keys read from the bytes of a key file, for the agent: the
// OpenSSH format ("openssh-key-v1", plain or under a passphrase through
// bcrypt_pbkdf) and PEM (PKCS#1 RSA, SEC1 EC, PKCS#8, plain or encrypted),
// for Ed25519, RSA and ECDSA on NIST P-256, P-384 and P-521.

#include <optional>
#include <string>
#include <string_view>

#include "platform/secret.h"

namespace vardeko {

struct SshKey {
    // As the agent and authorized_keys name it: "ssh-ed25519", "ssh-rsa",
    // "ecdsa-sha2-nistp256".
    std::string type;
    // The public key in the wire encoding: what the agent lists and
    // removes a key by.
    std::string public_blob;
    // The key type and its private fields in the agent's order (what an
    // add request holds before the comment).
    Secret private_fields;
    std::string comment;
    // 256 for Ed25519, the modulus's for RSA, the curve's for ECDSA.
    std::size_t bits = 0;
};

enum class KeyProblem {
    None,
    // Not a private key file, or one of a kind the words name (a public
    // key, PuTTY's).
    NotAKey,
    // A key or an encryption vardeko does not take; the words say which.
    Unsupported,
    // Encrypted, and no passphrase was given.
    NeedsPassphrase,
    WrongPassphrase,
    // It parses as no key should.
    Damaged,
};

struct KeyRead {
    std::optional<SshKey> key;
    KeyProblem problem = KeyProblem::None;
    // For the user, to follow "the key ...": "is encrypted with
    // aes256-gcm@openssh.com, which vardeko cannot decrypt".
    std::string reason;
};

// Whether `file` looks like a private key file: what an entry's
// attachments are chosen by when none is named.
bool looks_like_private_key(std::string_view file);

// The key in `file`, decrypted with `passphrase` where it is encrypted.
KeyRead read_private_key(std::string_view file, std::string_view passphrase);

// "SHA256:" and the unpadded base64 of the public key's SHA-256, as
// ssh-keygen -l and ssh-add -l show it.
std::string key_fingerprint(const SshKey& key);
// "ED25519", "RSA", "ECDSA": as ssh-keygen -l names the kind.
std::string key_kind(const SshKey& key);

// What the readers of each format build keys from, each part as its file
// holds it (big-endian magnitudes). A public half the file does not keep
// (empty) is computed.
KeyRead ed25519_key(std::string_view seed, std::string_view public_key, std::string comment);
KeyRead rsa_key(std::string_view n, std::string_view e, std::string_view d, std::string_view iqmp,
                std::string_view p, std::string_view q, std::string comment);
// `curve` as OpenSSH names it: "nistp256", "nistp384", "nistp521".
KeyRead ecdsa_key(std::string_view curve, std::string_view point, std::string_view d, std::string comment);

inline KeyRead key_problem(KeyProblem problem, std::string reason) {
    return {std::nullopt, problem, std::move(reason)};
}

}  // namespace vardeko
