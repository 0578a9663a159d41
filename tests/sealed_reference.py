"""A second reader and writer of sealed vault files, versions 1 and 2,
written from doc/sealed-format.md alone, with Debian's python3-argon2 and
python3-cryptography.

    sealed_reference.py write FILE PASSWORD MEMORY_KIB PASSES LANES [KEY=PASSWORD ...]
    sealed_reference.py write1 FILE PASSWORD MEMORY_KIB PASSES LANES [KEY=PASSWORD ...]
    sealed_reference.py write2 FILE PASSWORD MEMORY_KIB PASSES LANES IDENTITY GENERATION [KEY=PASSWORD ...]
    sealed_reference.py read FILE PASSWORD
    sealed_reference.py stamp FILE PASSWORD

`write` writes version 2 with a random identity and generation 1; `write2`
takes the identity as 32 hex digits. `read` prints the entries, one
"key=password" a line in the file's order; `stamp` prints "version N" and
for version 2 "identity HEX" and "generation N". Both exit 3 for a wrong
password and 4 for a damaged file.
"""

import hmac as constant_time
import os
import struct
import sys

from argon2.low_level import Type, hash_secret_raw
from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives import hashes, hmac
from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305

MAGIC = b"\x89VDKSEAL"
MARKER = b"VARDEKO"


def derive(password, salt, memory_kib, passes, lanes):
    key = hash_secret_raw(password, salt, time_cost=passes, memory_cost=memory_kib, parallelism=lanes,
                          hash_len=64, type=Type.ID, version=19)
    return key[:32], key[32:]


def header_check(check_key, data):
    mac = hmac.HMAC(check_key, hashes.SHA256())
    mac.update(data)
    return mac.finalize()


def plaintext_of(version, entries):
    if version == 1:
        return MARKER + b":".join(key + b"," + value for key, value in sorted(entries))
    records = b"".join(struct.pack("<I", len(key)) + key + struct.pack("<I", len(value)) + value
                       for key, value in sorted(entries))
    return MARKER + records


def write(path, version, password, memory_kib, passes, lanes, entries, identity=b"", generation=0):
    salt = os.urandom(32)
    nonce = os.urandom(12)
    cipher_key, check_key = derive(password, salt, memory_kib, passes, lanes)
    header = MAGIC + bytes([version, 1]) + struct.pack("<III", memory_kib, passes, lanes) + bytes([len(salt)])
    header += salt + bytes([1]) + nonce
    if version == 2:
        assert len(identity) == 16
        header += identity + struct.pack("<Q", generation)
    header += header_check(check_key, header)
    sealed = ChaCha20Poly1305(cipher_key).encrypt(nonce, plaintext_of(version, entries), header)
    with open(path, "wb") as file:
        file.write(header + sealed)


def entries_of(version, records):
    if version == 1:
        if not records:
            return []
        return [tuple(record.split(b",", 1)) for record in records.split(b":")]
    entries = []
    at = 0
    while at < len(records):
        (key_length,) = struct.unpack("<I", records[at:at + 4])
        key = records[at + 4:at + 4 + key_length]
        at += 4 + key_length
        (value_length,) = struct.unpack("<I", records[at:at + 4])
        value = records[at + 4:at + 4 + value_length]
        at += 4 + value_length
        assert len(key) == key_length and len(value) == value_length
        entries.append((key, value))
    return entries


def open_sealed(path, password):
    """The file's version, identity, generation and entries."""
    with open(path, "rb") as file:
        data = file.read()
    version = data[8]
    identity, generation = b"", 0
    assert data.startswith(MAGIC) and version in (1, 2) and data[9] == 1
    memory_kib, passes, lanes = struct.unpack("<III", data[10:22])
    salt_length = data[22]
    salt = data[23:23 + salt_length]
    at = 23 + salt_length
    assert data[at] == 1
    nonce = data[at + 1:at + 13]
    check_at = at + 13
    if version == 2:
        identity = data[check_at:check_at + 16]
        (generation,) = struct.unpack("<Q", data[check_at + 16:check_at + 24])
        check_at += 24
    check = data[check_at:check_at + 32]
    cipher_key, check_key = derive(password, salt, memory_kib, passes, lanes)
    if not constant_time.compare_digest(header_check(check_key, data[:check_at]), check):
        sys.exit(3)
    try:
        plaintext = ChaCha20Poly1305(cipher_key).decrypt(nonce, data[check_at + 32:], data[:check_at + 32])
    except InvalidTag:
        sys.exit(4)
    assert plaintext.startswith(MARKER)
    return version, identity, generation, entries_of(version, plaintext[len(MARKER):])


def main(arguments):
    command = arguments[0]
    if command in ("write", "write1", "write2"):
        path, password, memory_kib, passes, lanes = arguments[1:6]
        rest = arguments[6:]
        version = 1 if command == "write1" else 2
        identity, generation = os.urandom(16), 1
        if command == "write2":
            identity, generation = bytes.fromhex(rest[0]), int(rest[1])
            rest = rest[2:]
        entries = [tuple(entry.encode().split(b"=", 1)) for entry in rest]
        write(path, version, password.encode(), int(memory_kib), int(passes), int(lanes), entries, identity,
              generation)
    elif command in ("read", "stamp"):
        version, identity, generation, entries = open_sealed(arguments[1], arguments[2].encode())
        out = sys.stdout.buffer
        if command == "stamp":
            out.write(b"version %d\n" % version)
            if version == 2:
                out.write(b"identity " + identity.hex().encode() + b"\ngeneration %d\n" % generation)
        else:
            for key, value in entries:
                out.write(key + b"=" + value + b"\n")
    else:
        sys.exit(2)


if __name__ == "__main__":
    main(sys.argv[1:])
