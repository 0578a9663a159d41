/*
 * Reduces a password and a key file to the 32-byte composite key that the key derivation starts
 * from. key_of_key_file tries the forms of a key file from the strictest to the loosest: XML, 32
 * raw bytes, 64 hex digits, and at last a hash of the contents. Its result is what composite_key
 * expects as `key_file`, not the file's own bytes.
 */
#include "vault/kdbx_keys.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "crypto/kdbx_crypto.h"
#include "vault/base64.h"

namespace vardeko {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Hex digits, blanks and line ends between them skipped; nullopt when
// anything else is there or a digit is left over.
std::optional<Secret> bytes_of_hex(std::string_view text) {
    Secret out;
    // The first digit of a pair, or -1 when none is waiting. For "4f", 4 is held and then 4 << 4 |
    // 15 gives 0x4f. Text without digits gives an empty Secret, not nullopt, so callers check the
    // size.
    int high = -1;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            continue;
        }
        const int value = hex_value(c);
        if (value < 0) {
            return std::nullopt;
        }
        if (high < 0) {
            high = value;
        } else {
            out += static_cast<char>(high << 4 | value);
            high = -1;
        }
    }
    if (high >= 0) {
        return std::nullopt;
    }
    return out;
}

Secret hashed(std::string_view contents) {
    unsigned char digest[crypto::SHA256_SIZE];
    crypto::sha256(contents, digest);
    return {reinterpret_cast<const char*>(digest), sizeof digest};
}

// nullopt with an empty `fault` when the file is no XML key file at all.
std::optional<Secret> key_of_xml(std::string_view contents, std::string& fault) {
    pugi::xml_document document;
    // No DTD is read and no entity of the file's own expanded: pugixml has
    // neither.
    if (!document.load_buffer(contents.data(), contents.size(), pugi::parse_default)) {
        // `fault` stays empty here and for another root element, which tells key_of_key_file to
        // try the other forms.
        return std::nullopt;
    }
    const pugi::xml_node file = document.child("KeyFile");
    if (!file) {
        return std::nullopt;
    }
    const std::string version = file.child("Meta").child_value("Version");
    const pugi::xml_node data = file.child("Key").child("Data");
    if (version.starts_with("2.")) {
        std::optional<Secret> key = bytes_of_hex(data.child_value());
        if (!key || key->size() != KEEPASS_KEY_SIZE) {
            fault = "its key is not 32 bytes in hexadecimal";
            return std::nullopt;
        }
        const std::optional<Secret> check = bytes_of_hex(data.attribute("Hash").value());
        unsigned char digest[crypto::SHA256_SIZE];
        crypto::sha256(*key, digest);
        // The Hash attribute holds the first 4 bytes of the key's SHA-256 in hex. A missing
        // attribute decodes to no bytes and fails the size test.
        if (!check || check->size() != 4 || std::memcmp(check->data(), digest, 4) != 0) {
            fault = "its key does not match its hash (the file is damaged)";
            return std::nullopt;
        }
        return key;
    }
    if (version.starts_with("1.")) {
        std::optional<Secret> key = bytes_of_base64(data.child_value());
        if (!key || key->size() != KEEPASS_KEY_SIZE) {
            fault = "its key is not 32 bytes in base64";
            return std::nullopt;
        }
        return key;
    }
    fault = "it is a key file of version " + version + ", which vardeko does not know";
    return std::nullopt;
}

}  // namespace

std::optional<Secret> key_of_key_file(std::string_view contents, std::string& fault) {
    // A message left from an earlier call would be taken for a damaged XML key file below.
    fault.clear();
    if (std::optional<Secret> key = key_of_xml(contents, fault)) {
        return key;
    }
    // A faulty XML key file stops here; hashing it instead would yield a wrong key and hide the
    // reason.
    if (!fault.empty()) {
        return std::nullopt;
    }
    if (contents.size() == KEEPASS_KEY_SIZE) {
        return Secret(contents);
    }
    if (contents.size() == 2 * KEEPASS_KEY_SIZE) {
        // Blanks are skipped in decoding, so 64 characters may hold fewer digits: 62 digits and a
        // CRLF give 31 bytes, and the file is hashed instead.
        if (std::optional<Secret> key = bytes_of_hex(contents); key && key->size() == KEEPASS_KEY_SIZE) {
            return key;
        }
    }
    return hashed(contents);
}

// The password's hash must precede the key file's key. A null pointer adds nothing, whereas an
// empty password still adds its 32-byte hash, so the two give different keys.
Secret composite_key(const Secret* password, const Secret* key_file) {
    Secret parts;
    if (password != nullptr) {
        parts += hashed(*password);
    }
    if (key_file != nullptr) {
        parts += *key_file;
    }
    return hashed(parts);
}

}  // namespace vardeko
