#!/usr/bin/env python3
"""Opens the same vault of 100,000 entries with vardeko and with keepassxc-cli
(Debian's keepassxc package) and lists every key, in a pseudo-terminal, three
times each; prints the time from start to exit and the peak resident memory.

    bench/against_keepassxc.py [--entries N] [--vardeko PATH]... [--runs N] [--vardeko-only]

More than one --vardeko compares builds (say, before and after a change)
in the same run; --vardeko-only leaves keepassxc-cli out, for vaults too
large to wait for it.

keepassxc-cli gets the entries from a KeePass XML file through its own
`import`, with its default settings (its key derivation is tuned to take
about a second on the machine)."""

import argparse
import os
import subprocess
import sys
import tempfile
import time
from xml.sax.saxutils import escape

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import terminal  # noqa: E402

def write_keepass_xml(path, entries):
    with open(path, "w", encoding="utf-8") as file:
        file.write('<?xml version="1.0" encoding="utf-8" standalone="yes"?>\n<KeePassFile>'
                   "<Meta><Generator>vardeko bench</Generator></Meta><Root><Group><Name>Root</Name>\n")
        for key, password in entries.items():
            file.write(f"<Entry><String><Key>Title</Key><Value>{escape(key)}</Value></String>"
                       f"<String><Key>Password</Key><Value ProtectInMemory=\"True\">{escape(password)}</Value>"
                       "</String></Entry>\n")
        file.write("</Group></Root></KeePassFile>\n")


def list_with_keepassxc(database):
    run = terminal.Run(["keepassxc-cli", "ls", "-R", "-f", database], os.path.dirname(database))
    run.expect(b"Enter password to unlock")
    run.send(terminal.MASTER.encode() + b"\r")
    run.wait()
    return run


def best(runs):
    return min(run.seconds for run in runs), max(run.peak_kib for run in runs)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    terminal.add_common_arguments(parser, runs=3)
    parser.add_argument("--vardeko-only", action="store_true")
    arguments = parser.parse_args()
    builds = terminal.builds_of(arguments)

    with tempfile.TemporaryDirectory(prefix="vardeko-against-") as directory:
        entries = terminal.sample_entries(arguments.entries)
        terminal.write_vault(os.path.join(directory, "vardeko_db"), terminal.MASTER, entries)
        results = {build: [] for build in builds}
        if not arguments.vardeko_only:
            xml = os.path.join(directory, "entries.xml")
            database = os.path.join(directory, "entries.kdbx")
            write_keepass_xml(xml, entries)
            started = time.perf_counter()
            subprocess.run(["keepassxc-cli", "import", "-q", "-p", xml, database],
                           input=f"{terminal.MASTER}\n" * 2, text=True, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            print(f"keepassxc-cli import of {len(entries):,} entries: {time.perf_counter() - started:.1f} s")
            results["keepassxc-cli"] = []
        for _ in range(arguments.runs):
            for build in builds:
                results[build].append(terminal.list_with_vardeko(build, directory))
            if not arguments.vardeko_only:
                results["keepassxc-cli"].append(list_with_keepassxc(database))
        print(f"{len(entries):,} entries, {os.path.getsize(os.path.join(directory, 'vardeko_db')) / 1e6:.1f} MB "
              f"vault; best of {arguments.runs} runs, from start to exit, through a pseudo-terminal")
        theirs = best(results["keepassxc-cli"]) if not arguments.vardeko_only else None
        for name, runs in results.items():
            lines = set(bytes(runs[-1].output).split(b"\r\n"))
            listed = sum(1 for key in entries if key.encode() in lines)
            if listed != len(entries):
                sys.exit(f"{name} listed {listed:,} of {len(entries):,} keys")
            ours = best(runs)
            times = ", ".join(f"{run.seconds:.2f}" for run in runs)
            line = f"{name}: open and list {times} s, peak {ours[1] / 1024:.1f} MB"
            if theirs and name != "keepassxc-cli":
                line += (f": {theirs[0] / ours[0]:.0f}x faster than keepassxc-cli, "
                         f"1/{theirs[1] / ours[1]:.0f} of its memory")
            print(line)


if __name__ == "__main__":
    main()
