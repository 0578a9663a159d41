"""Runs programs as a user meets them, in a pseudo-terminal, and measures them;
shared by the comparison scripts beside it. Also writes sample vaults."""

import os
import pty
import random
import select
import string
import tempfile
import time

MARKER = b"VARDEKO"
MASTER = "correct horse battery staple"


def add_common_arguments(parser, runs):
    """The vault's size, the builds to drive (one or more, to compare them in
    one run) and how many runs each."""
    parser.add_argument("--entries", type=int, default=100_000)
    parser.add_argument("--vardeko", action="append", help="default: build-bench/vardeko")
    parser.add_argument("--runs", type=int, default=runs)


def builds_of(arguments):
    return [os.path.abspath(path) for path in arguments.vardeko or ["build-bench/vardeko"]]


def sample_entries(count, seed=1):
    """Unique keys of 5 to 30 letters, passwords of 8 to 64, as the benchmark's vaults."""
    generator = random.Random(seed)
    letters = string.ascii_letters
    entries = {}
    while len(entries) < count:
        key = "".join(generator.choices(letters, k=generator.randint(5, 30)))
        entries[key] = "".join(generator.choices(letters, k=generator.randint(8, 64)))
    return entries


def write_vault(path, master, entries):
    """The vault file as vardeko writes it: the marker and the records in key
    order, XORed with the master password repeated."""
    records = ":".join(f"{key},{entries[key]}" for key in sorted(entries, key=str.encode))
    plain = MARKER + records.encode()
    pad = (master.encode() * (len(plain) // len(master) + 1))[:len(plain)]
    ciphered = int.from_bytes(plain, "little") ^ int.from_bytes(pad, "little")
    with open(path, "wb") as file:
        file.write(ciphered.to_bytes(len(plain), "little"))


class Run:
    """One program in a pseudo-terminal: what it wrote, how long it took from
    start to exit, and its peak resident memory. GNU time measures the memory:
    a process forked from this script would count the script's own pages too."""

    def __init__(self, argv, cwd):
        self.output = bytearray()
        self._memory = tempfile.NamedTemporaryFile(prefix="vardeko-peak-")
        self.started = time.perf_counter()
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            os.execv("/usr/bin/time", ["time", "-f", "%M", "-o", self._memory.name, *argv])
        self.seconds = None
        self.peak_kib = None
        self.print_seconds = None
        self._sent_at = 0

    def expect(self, wanted, timeout=600):
        """Waits for `wanted` in what came since the last keys were sent."""
        deadline = time.monotonic() + timeout
        start = self._sent_at
        # Looks only at what is new since the last look: a long listing
        # comes in thousands of small reads.
        while self.output.find(wanted, start) < 0:
            start = max(self._sent_at, len(self.output) - len(wanted))
            if not self._read(deadline - time.monotonic()):
                raise RuntimeError(f"did not see {wanted!r}; last output: {bytes(self.output[-200:])!r}")

    def send(self, keys):
        self._sent_at = len(self.output)
        os.write(self.fd, keys)

    def wait(self, timeout=600):
        deadline = time.monotonic() + timeout
        while self._read(deadline - time.monotonic()):
            pass
        _, status = os.waitpid(self.pid, 0)
        self.seconds = time.perf_counter() - self.started
        self.peak_kib = int(open(self._memory.name).read().split()[-1])
        self._memory.close()
        os.close(self.fd)
        return os.waitstatus_to_exitcode(status)

    def _read(self, timeout):
        if timeout <= 0 or not select.select([self.fd], [], [], timeout)[0]:
            return False
        try:
            chunk = os.read(self.fd, 1 << 16)
        except OSError:  # the program has ended and closed its side
            return False
        self.output += chunk
        return bool(chunk)


def list_with_vardeko(binary, directory, master=MASTER):
    """Unlocks the vault, prints every key and exits, as a user types it.
    `print_seconds` is the time from Enter on `print` to the next prompt."""
    run = Run([binary], directory)
    run.expect(b"Enter password: ")
    run.send(master.encode() + b"\r")
    run.expect(b"Enter Command: ")
    run.send(b"print\r")
    started = time.perf_counter()
    run.expect(b"Enter Command: ")
    run.print_seconds = time.perf_counter() - started
    run.send(b"exit\r")
    run.wait()
    return run
