"""A second reader and writer of sealed vault files, versions 1 to 4,
written from doc/sealed-format.md alone, with Debian's python3-argon2 and
python3-cryptography.

    sealed_reference.py write FILE PASSWORD MEMORY_KIB PASSES LANES [KEY=PASSWORD ...]
    sealed_reference.py write1 FILE PASSWORD MEMORY_KIB PASSES LANES [KEY=PASSWORD ...]
    sealed_reference.py write2 FILE PASSWORD MEMORY_KIB PASSES LANES IDENTITY GENERATION [KEY=PASSWORD ...]
    sealed_reference.py write3 FILE PASSWORD MEMORY_KIB PASSES LANES IDENTITY GENERATION TABLE
    sealed_reference.py write4 FILE PASSWORD MEMORY_KIB PASSES LANES IDENTITY GENERATION TABLE
    sealed_reference.py read FILE PASSWORD
    sealed_reference.py dump FILE PASSWORD
    sealed_reference.py stamp FILE PASSWORD

`write` writes version 3 with a random identity and generation 1, entries
without details; `write2`, `write3` and `write4` take the identity as 32 hex
digits. `write3` and `write4` take the table from the file TABLE, written as
`dump` prints it.
`read` prints the entries, one "key=password" a line in the file's order;
`dump` prints the whole table, a line a fact:

    entry KEY PASSWORD
    username|url|notes|group|otp VALUE
    created|modified SECONDS
    field FLAGS NAME VALUE
    earlier SECONDS PASSWORD
    tag WORD
    expires SECONDS
    attachment NAME BYTES
    version SECONDS PASSWORD
      (the version's own username ... attachment lines, indented by two)
    changed SECONDS password|username|url|notes|group|otp|tags|expires
    changed SECONDS field|attachment NAME
    deleted KEY SECONDS

each detail belonging to the entry (or, indented, the version) before it, every value escaped (a
backslash as two, a byte outside `!` to `~` as \\xHH) so that one space
parts them. `stamp` prints "version N" and from version 2 "identity HEX"
and "generation N". All exit 3 for a wrong password and 4 for a damaged
file, entries that do not parse included.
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
STANDARD = ["username", "url", "notes", "group", "otp"]
TIMES = ["created", "modified"]
CUSTOM, EARLIER, TAG, EXPIRES, ATTACHMENT, VERSION, CHANGED, SHARED = 8, 9, 10, 11, 12, 13, 14, 15
REPEATED = (CUSTOM, EARLIER, TAG, ATTACHMENT, VERSION, CHANGED, SHARED)
# What a change time (tag 14) names, by its byte.
TIMED = {0: "password", 1: "username", 2: "url", 3: "notes", 4: "group", 5: "otp", CUSTOM: "field", TAG: "tags",
         EXPIRES: "expires", ATTACHMENT: "attachment"}
NAMED = (CUSTOM, ATTACHMENT)
HISTORY_KEPT = 10


class Damaged(Exception):
    pass


def derive(password, salt, memory_kib, passes, lanes):
    key = hash_secret_raw(password, salt, time_cost=passes, memory_cost=memory_kib, parallelism=lanes,
                          hash_len=64, type=Type.ID, version=19)
    return key[:32], key[32:]


def header_check(check_key, data):
    mac = hmac.HMAC(check_key, hashes.SHA256())
    mac.update(data)
    return mac.finalize()


def u32(number):
    return struct.pack("<I", number)


def sized(data):
    return u32(len(data)) + data


def time_bytes(seconds):
    return struct.pack("<q", seconds)


class Fields:
    """What an entry or one of its earlier versions holds."""

    def __init__(self):
        # Tag -> value for tags 1 to 7 and 11; (flags, name, value),
        # words and (name, bytes) in their order for 8, 10 and 12.
        self.fields = {}
        self.custom = []
        self.tags = []
        self.attachments = []

    def details(self, shared=()):
        """`shared`: the entry's attachments, for a version's details: one
        alike in name and bytes is written as a 15, by its name."""
        out = b""
        for tag in sorted(tag for tag in self.fields if tag < CUSTOM):
            out += field(tag, self.fields[tag])
        for flags, name, value in self.custom:
            out += bytes([CUSTOM]) + sized(bytes([flags]) + sized(name) + value)
        for word in self.tags:
            out += bytes([TAG]) + sized(word)
        if EXPIRES in self.fields:
            out += field(EXPIRES, self.fields[EXPIRES])
        for name, data in self.attachments:
            if (name, data) in shared:
                out += bytes([SHARED]) + sized(name)
            else:
                out += bytes([ATTACHMENT]) + sized(sized(name) + data)
        return out


def field(tag, value):
    return bytes([tag]) + sized(time_bytes(value) if tag in (6, 7, EXPIRES) else value)


class Entry(Fields):
    def __init__(self, key, password):
        super().__init__()
        self.key = key
        self.password = password
        # Oldest first: (seconds, password, None) for 9, (seconds,
        # password, Fields) for 13.
        self.history = []
        # (seconds, field byte, name) for 14, in the file's order.
        self.changed = []

    def details(self):
        out = super().details()
        for seconds, password, fields in self.history:
            if fields is None:
                out += bytes([EARLIER]) + sized(time_bytes(seconds) + password)
            else:
                out += bytes([VERSION]) + sized(time_bytes(seconds) + sized(password) +
                                                fields.details(self.attachments))
        for seconds, timed, name in self.changed:
            out += bytes([CHANGED]) + sized(time_bytes(seconds) + bytes([timed]) + name)
        return out


def plaintext_of(version, entries, deletions):
    entries = sorted(entries, key=lambda entry: entry.key)
    if version == 1:
        return MARKER + b":".join(entry.key + b"," + entry.password for entry in entries)
    if version == 2:
        return MARKER + b"".join(sized(entry.key) + sized(entry.password) for entry in entries)
    # Versions 3 and 4 differ in what an entry's details may hold.
    out = MARKER + u32(len(entries))
    out += b"".join(sized(entry.key) + sized(entry.password) + sized(entry.details()) for entry in entries)
    out += u32(len(deletions))
    out += b"".join(sized(key) + time_bytes(seconds) for key, seconds in sorted(deletions))
    return out


def write(path, version, password, memory_kib, passes, lanes, entries, deletions=(), identity=b"", generation=0):
    salt = os.urandom(32)
    nonce = os.urandom(12)
    cipher_key, check_key = derive(password, salt, memory_kib, passes, lanes)
    header = MAGIC + bytes([version, 1]) + struct.pack("<III", memory_kib, passes, lanes) + bytes([len(salt)])
    header += salt + bytes([1]) + nonce
    if version >= 2:
        assert len(identity) == 16
        header += identity + struct.pack("<Q", generation)
    header += header_check(check_key, header)
    sealed = ChaCha20Poly1305(cipher_key).encrypt(nonce, plaintext_of(version, entries, deletions), header)
    with open(path, "wb") as file:
        file.write(header + sealed)


class Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def left(self):
        return len(self.data) - self.at

    def take(self, size):
        if size > self.left():
            raise Damaged()
        part = self.data[self.at:self.at + size]
        self.at += size
        return part

    def number(self, size=4):
        return int.from_bytes(self.take(size), "little")

    def sized(self):
        return self.take(self.number())

    def time(self):
        return struct.unpack("<q", self.take(8))[0]


def parse_details(entry, details, version, held=None):
    """`held`: for a version's details, the entry's attachments."""
    nested = held is not None
    reader = Reader(details)
    last = 0
    names, words, attached, timed_names = set(), set(), set(), set()
    highest = EARLIER if version == 3 else SHARED
    while reader.left():
        tag = reader.number(1)
        value = reader.sized()
        # 9 and 13 are one list, after the fields; in a version 12 and 15.
        place = VERSION if tag == EARLIER else ATTACHMENT if tag == SHARED else tag
        if tag < 1 or tag > highest or place < last or (tag == last and tag not in REPEATED):
            raise Damaged()
        if (nested and tag in (EARLIER, VERSION, CHANGED)) or (not nested and tag == SHARED):
            raise Damaged()
        last = place
        if tag <= 5:
            if not value:
                raise Damaged()
            entry.fields[tag] = value
        elif tag in (6, 7, EXPIRES):
            if len(value) != 8:
                raise Damaged()
            entry.fields[tag] = struct.unpack("<q", value)[0]
        elif tag == CUSTOM:
            inner = Reader(value)
            flags = inner.number(1)
            name = inner.sized()
            if flags not in (0, 1) or not name or name.lower() in names:
                raise Damaged()
            names.add(name.lower())
            entry.custom.append((flags, name, inner.take(inner.left())))
        elif tag == TAG:
            if not value or value in words:
                raise Damaged()
            words.add(value)
            entry.tags.append(value)
        elif tag == ATTACHMENT:
            inner = Reader(value)
            name = inner.sized()
            if not name or name in attached:
                raise Damaged()
            attached.add(name)
            entry.attachments.append((name, inner.take(inner.left())))
        elif tag == SHARED:
            data = dict(held).get(value)
            if data is None or value in attached:
                raise Damaged()
            attached.add(value)
            entry.attachments.append((value, data))
        elif tag == EARLIER:
            if len(value) <= 8 or len(entry.history) == HISTORY_KEPT:
                raise Damaged()
            entry.history.append((struct.unpack("<q", value[:8])[0], value[8:], None))
        elif tag == CHANGED:
            if len(value) < 9 or value[8] not in TIMED or (value[8] in NAMED) != (len(value) > 9):
                raise Damaged()
            timed, name = value[8], value[9:]
            # One time per field: a field of the user's own by its name
            # without case, an attachment by its name.
            told = (timed, name.lower() if timed == CUSTOM else name)
            if told in timed_names:
                raise Damaged()
            timed_names.add(told)
            entry.changed.append((struct.unpack("<q", value[:8])[0], timed, name))
        else:
            if len(entry.history) == HISTORY_KEPT:
                raise Damaged()
            inner = Reader(value)
            seconds = inner.time()
            password = inner.sized()
            fields = Fields()
            parse_details(fields, inner.take(inner.left()), version, held=entry.attachments)
            entry.history.append((seconds, password, fields))


def table_of(version, records):
    """The entries and the deletions of a plaintext after its marker."""
    if version == 1:
        if not records:
            return [], []
        entries = []
        for record in records.split(b":"):
            if record.count(b",") != 1:
                raise Damaged()
            entries.append(Entry(*record.split(b",")))
        return entries, []
    reader = Reader(records)
    entries = []
    count = reader.number() if version >= 3 else None
    while (len(entries) < count) if version >= 3 else reader.left():
        entry = Entry(reader.sized(), reader.sized())
        if entries and not entries[-1].key < entry.key:
            raise Damaged()
        if version >= 3:
            parse_details(entry, reader.sized(), version)
        entries.append(entry)
    deletions = []
    if version >= 3:
        for _ in range(reader.number()):
            key = reader.sized()
            if deletions and not deletions[-1][0] < key:
                raise Damaged()
            deletions.append((key, reader.time()))
        if reader.left():
            raise Damaged()
    return entries, deletions


def open_sealed(path, password):
    """The file's version, identity, generation, entries and deletions."""
    with open(path, "rb") as file:
        data = file.read()
    version = data[8]
    identity, generation = b"", 0
    assert data.startswith(MAGIC) and version in (1, 2, 3, 4) and data[9] == 1
    memory_kib, passes, lanes = struct.unpack("<III", data[10:22])
    salt_length = data[22]
    salt = data[23:23 + salt_length]
    at = 23 + salt_length
    assert data[at] == 1
    nonce = data[at + 1:at + 13]
    check_at = at + 13
    if version >= 2:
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
    if not plaintext.startswith(MARKER):
        sys.exit(4)
    try:
        entries, deletions = table_of(version, plaintext[len(MARKER):])
    except Damaged:
        sys.exit(4)
    return version, identity, generation, entries, deletions


def escape(data):
    return b"".join(b"\\\\" if byte == 0x5c else bytes([byte]) if 0x21 <= byte <= 0x7e else b"\\x%02x" % byte
                    for byte in data)


def unescape(text):
    out = bytearray()
    at = 0
    while at < len(text):
        if text[at:at + 2] == b"\\\\":
            out.append(0x5c)
            at += 2
        elif text[at:at + 2] == b"\\x":
            out.append(int(text[at + 2:at + 4], 16))
            at += 4
        else:
            out.append(text[at])
            at += 1
    return bytes(out)


def dump_fields(fields, indent):
    lines = []
    for tag in sorted(fields.fields):
        value = fields.fields[tag]
        if tag <= 5:
            lines.append(STANDARD[tag - 1].encode() + b" " + escape(value))
        elif tag == EXPIRES:
            lines.append(b"expires %d" % value)
        else:
            lines.append(TIMES[tag - 6].encode() + b" %d" % value)
    for flags, name, value in fields.custom:
        lines.append(b"field %d " % flags + escape(name) + b" " + escape(value))
    for word in fields.tags:
        lines.append(b"tag " + escape(word))
    for name, data in fields.attachments:
        lines.append(b"attachment " + escape(name) + b" " + escape(data))
    return [indent + line for line in lines]


def dump(entries, deletions):
    lines = []
    for entry in entries:
        lines.append(b"entry " + escape(entry.key) + b" " + escape(entry.password))
        lines += dump_fields(entry, b"")
        for seconds, password, fields in entry.history:
            if fields is None:
                lines.append(b"earlier %d " % seconds + escape(password))
            else:
                lines.append(b"version %d " % seconds + escape(password))
                lines += dump_fields(fields, b"  ")
        for seconds, timed, name in entry.changed:
            lines.append(b"changed %d " % seconds + TIMED[timed].encode() +
                         (b" " + escape(name) if timed in NAMED else b""))
    for key, seconds in deletions:
        lines.append(b"deleted " + escape(key) + b" %d" % seconds)
    return b"".join(line + b"\n" for line in lines)


def undump(text):
    entries, deletions = [], []
    for line in text.splitlines():
        nested = line.startswith(b"  ")
        word, *rest = line.lstrip(b" ").split(b" ")
        word = word.decode()
        holder = entries[-1].history[-1][2] if nested else entries[-1] if entries else None
        if word == "entry":
            entries.append(Entry(unescape(rest[0]), unescape(rest[1])))
        elif word in STANDARD:
            holder.fields[STANDARD.index(word) + 1] = unescape(rest[0])
        elif word in TIMES:
            holder.fields[TIMES.index(word) + 6] = int(rest[0])
        elif word == "expires":
            holder.fields[EXPIRES] = int(rest[0])
        elif word == "field":
            holder.custom.append((int(rest[0]), unescape(rest[1]), unescape(rest[2])))
        elif word == "tag":
            holder.tags.append(unescape(rest[0]))
        elif word == "attachment":
            holder.attachments.append((unescape(rest[0]), unescape(rest[1])))
        elif word == "earlier":
            entries[-1].history.append((int(rest[0]), unescape(rest[1]), None))
        elif word == "version":
            entries[-1].history.append((int(rest[0]), unescape(rest[1]), Fields()))
        elif word == "changed":
            timed = next(byte for byte, name in TIMED.items() if name == rest[1].decode())
            entries[-1].changed.append((int(rest[0]), timed, unescape(rest[2]) if timed in NAMED else b""))
        elif word == "deleted":
            deletions.append((unescape(rest[0]), int(rest[1])))
        else:
            sys.exit(2)
    return entries, deletions


def main(arguments):
    command = arguments[0]
    if command in ("write", "write1", "write2", "write3", "write4"):
        path, password, memory_kib, passes, lanes = arguments[1:6]
        rest = arguments[6:]
        version = {"write": 3, "write1": 1, "write2": 2, "write3": 3, "write4": 4}[command]
        identity, generation = os.urandom(16), 1
        if command in ("write2", "write3", "write4"):
            identity, generation = bytes.fromhex(rest[0]), int(rest[1])
            rest = rest[2:]
        if command in ("write3", "write4"):
            with open(rest[0], "rb") as file:
                entries, deletions = undump(file.read())
        else:
            entries = [Entry(*entry.encode().split(b"=", 1)) for entry in rest]
            deletions = []
        write(path, version, password.encode(), int(memory_kib), int(passes), int(lanes), entries, deletions,
              identity, generation)
    elif command in ("read", "dump", "stamp"):
        version, identity, generation, entries, deletions = open_sealed(arguments[1], arguments[2].encode())
        out = sys.stdout.buffer
        if command == "stamp":
            out.write(b"version %d\n" % version)
            if version >= 2:
                out.write(b"identity " + identity.hex().encode() + b"\ngeneration %d\n" % generation)
        elif command == "dump":
            out.write(dump(entries, deletions))
        else:
            for entry in entries:
                out.write(entry.key + b"=" + entry.password + b"\n")
    else:
        sys.exit(2)


if __name__ == "__main__":
    main(sys.argv[1:])
