#!/usr/bin/env python3
"""`print` of a vault of 100,000 keys against `cat` writing the same lines,
both to a pseudo-terminal, as a terminal emulator would read them; fifteen
runs each, in turn (a pseudo-terminal's speed varies from run to run).

    bench/print_vs_cat.py [--entries N] [--vardeko PATH]... [--runs N]

More than one --vardeko compares builds in the same run."""

import argparse
import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import terminal  # noqa: E402

def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    terminal.add_common_arguments(parser, runs=15)
    arguments = parser.parse_args()
    builds = terminal.builds_of(arguments)

    with tempfile.TemporaryDirectory(prefix="vardeko-print-") as directory:
        entries = terminal.sample_entries(arguments.entries)
        terminal.write_vault(os.path.join(directory, "vardeko_db"), terminal.MASTER, entries)
        with open(os.path.join(directory, "keys"), "w") as keys:
            keys.writelines(key + "\n" for key in sorted(entries, key=str.encode))

        seconds = {build: [] for build in builds}
        seconds["cat"] = []
        for _ in range(arguments.runs):
            for build in builds:
                seconds[build].append(terminal.list_with_vardeko(build, directory).print_seconds)
            # Timed as `print` is, from Enter to the end of the listing, so
            # that neither counts starting a process.
            run = terminal.Run(["sh", "-c", 'echo ready; read line; cat keys; echo "== listed =="'], directory)
            run.expect(b"ready")
            run.send(b"\r")
            started = time.perf_counter()
            run.expect(b"== listed ==")
            seconds["cat"].append(time.perf_counter() - started)
            run.wait()
        cat = seconds["cat"]
        for name, times in seconds.items():
            listed = ", ".join(f"{time:.3f}" for time in times)
            ratio = "" if name == "cat" else (f": {min(times) / min(cat):.2f}x cat (best runs), "
                                              f"{statistics.median(times) / statistics.median(cat):.2f}x (medians)")
            print(f"{name}: {listed} s{ratio}")


if __name__ == "__main__":
    main()
