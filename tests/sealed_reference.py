"""A second reader and writer of sealed vault files, written from
doc/sealed-format.md alone, with Debian's python3-argon2 and
python3-cryptography.

    sealed_reference.py write FILE PASSWORD MEMORY_KIB PASSES LANES [KEY=PASSWORD ...]
    sealed_reference.py read FILE PASSWORD

`read` prints the entries, one "key=password" a line in the file's order,
or exits 3 for a wrong password and 4 for a damaged file.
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


def write(path, password, memory_kib, passes, lanes, entries):
    salt = os.urandom(32)
    nonce = os.urandom(12)
    cipher_key, check_key = derive(password, salt, memory_kib, passes, lanes)
    header = MAGIC + bytes([1, 1]) + struct.pack("<III", memory_kib, passes, lanes) + bytes([len(salt)]) + salt
    header += bytes([1]) + nonce
    header += header_check(check_key, header)
    records = b":".join(key + b"," + value for key, value in sorted(entries))
    sealed = ChaCha20Poly1305(cipher_key).encrypt(nonce, MARKER + records, header)
    with open(path, "wb") as file:
        file.write(header + sealed)


def read(path, password):
    with open(path, "rb") as file:
        data = file.read()
    assert data.startswith(MAGIC) and data[8] == 1 and data[9] == 1
    memory_kib, passes, lanes = struct.unpack("<III", data[10:22])
    salt_length = data[22]
    salt = data[23:23 + salt_length]
    at = 23 + salt_length
    assert data[at] == 1
    nonce = data[at + 1:at + 13]
    check = data[at + 13:at + 45]
    cipher_key, check_key = derive(password, salt, memory_kib, passes, lanes)
    if not constant_time.compare_digest(header_check(check_key, data[:at + 13]), check):
        sys.exit(3)
    try:
        plaintext = ChaCha20Poly1305(cipher_key).decrypt(nonce, data[at + 45:], data[:at + 45])
    except InvalidTag:
        sys.exit(4)
    assert plaintext.startswith(MARKER)
    records = plaintext[len(MARKER):]
    if records:
        for record in records.split(b":"):
            key, value = record.split(b",", 1)
            sys.stdout.buffer.write(key + b"=" + value + b"\n")


def main(arguments):
    if arguments[0] == "write":
        path, password, memory_kib, passes, lanes = arguments[1:6]
        entries = [tuple(entry.encode().split(b"=", 1)) for entry in arguments[6:]]
        write(path, password.encode(), int(memory_kib), int(passes), int(lanes), entries)
    elif arguments[0] == "read":
        read(arguments[1], arguments[2].encode())
    else:
        sys.exit(2)


if __name__ == "__main__":
    main(sys.argv[1:])
