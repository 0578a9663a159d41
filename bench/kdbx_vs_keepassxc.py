#!/usr/bin/env python3
"""Reads and writes a KeePass database of 100,000 entries with vardeko and
with keepassxc-cli (Debian's keepassxc package), the key derivation aside:
vardeko's import of the database against keepassxc-cli's export -f xml of
it, and vardeko's export of the vault against keepassxc-cli's import of the
XML. Each is timed from start to exit, three times, and the same run on a
database of one entry (the key derivations, the unlock and the save) is
taken off.

    bench/kdbx_vs_keepassxc.py [--entries N] [--vardeko PATH] [--runs N]"""

import argparse
import os
import subprocess
import sys
import tempfile
import time
from xml.sax.saxutils import escape


def write_xml(path, entries):
    with open(path, "w", encoding="utf-8") as file:
        file.write('<?xml version="1.0" encoding="utf-8" standalone="yes"?>\n<KeePassFile>'
                   "<Meta><Generator>vardeko bench</Generator></Meta><Root><Group><Name>Root</Name>\n")
        for i in range(entries):
            file.write(f"<Entry><String><Key>Title</Key><Value>key{i}</Value></String>"
                       f"<String><Key>UserName</Key><Value>user{i}</Value></String>"
                       "<String><Key>URL</Key><Value>https://example.com/login</Value></String>"
                       f"<String><Key>Password</Key><Value ProtectInMemory=\"True\">{escape('pw%d,:' % i)}</Value>"
                       "</String></Entry>\n")
        file.write("</Group></Root></KeePassFile>\n")


def shell(line, directory):
    started = time.monotonic()
    run = subprocess.run(["/bin/sh", "-c", line], cwd=directory, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if run.returncode != 0:
        sys.exit(f"{line} failed: {run.stderr.decode(errors='replace')}")
    return time.monotonic() - started


def best(runs, measure):
    return min(measure() for _ in range(runs))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--entries", type=int, default=100000)
    parser.add_argument("--vardeko", default=os.path.join(os.getcwd(), "build", "vardeko"))
    parser.add_argument("--runs", type=int, default=3)
    arguments = parser.parse_args()
    vardeko = os.path.abspath(arguments.vardeko)
    with tempfile.TemporaryDirectory(prefix="vardeko-kdbx-bench-") as directory:
        for name, entries in (("big", arguments.entries), ("one", 1)):
            write_xml(os.path.join(directory, name + ".xml"), entries)
            shell(f"printf 'kp\\nkp\\n' | keepassxc-cli import -q -p {name}.xml {name}.kdbx", directory)
        with open(os.path.join(directory, "pw"), "w") as file:
            file.write("Master12\n")
        with open(os.path.join(directory, "kp"), "w") as file:
            file.write("kp\n")
        v = f"'{vardeko}' --password-fd 3 --no-session --yes"

        def vardeko_import(name):
            def run():
                for vault in ("vardeko_db",):
                    if os.path.exists(os.path.join(directory, vault)):
                        os.remove(os.path.join(directory, vault))
                shell(f"printf 'Master12\\nMaster12\\n' | {v} create --sealed 3<pw", directory)
                return shell(f"{v} --other-password-fd 4 import {name}.kdbx 3<pw 4<kp", directory)
            return run

        def vardeko_export(name):
            def run():
                if os.path.exists(os.path.join(directory, "vardeko_db")):
                    os.remove(os.path.join(directory, "vardeko_db"))
                shell(f"printf 'Master12\\nMaster12\\n' | {v} create --sealed 3<pw", directory)
                shell(f"{v} --other-password-fd 4 import {name}.kdbx 3<pw 4<kp", directory)
                return shell(f"rm -f out.kdbx && {v} export out.kdbx 3<pw", directory)
            return run

        def peer_export(name):
            return lambda: shell(f"printf 'kp\\n' | keepassxc-cli export -q -f xml {name}.kdbx", directory)

        def peer_import(name):
            return lambda: shell(f"rm -f new.kdbx && printf 'kp\\nkp\\n' | keepassxc-cli import -q -p {name}.xml new.kdbx",
                                 directory)

        rows = [
            ("read", "vardeko import", vardeko_import),
            ("read", "keepassxc-cli export -f xml", peer_export),
            ("write", "vardeko export FILE.kdbx", vardeko_export),
            ("write", "keepassxc-cli import", peer_import),
        ]
        print(f"{arguments.entries} entries, best of {arguments.runs}, the same run on one entry taken off")
        print(f"{'':6} {'':30} {'seconds':>8}")
        for kind, name, make in rows:
            whole = best(arguments.runs, make("big"))
            base = best(arguments.runs, make("one"))
            print(f"{kind:6} {name:30} {whole - base:8.2f}")


if __name__ == "__main__":
    main()
