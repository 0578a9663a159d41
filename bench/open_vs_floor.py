#!/usr/bin/env python3
"""Opening a legacy vault of 1,000,000 entries against the floor, in CPU
time from start to exit: the one-shot `vardeko --password-fd 3 show
MISSING` (status 1: the key is not there) and the dialogue, its master
password on descriptor 3 and `exit` its one command, against
bench/open_floor, which reads the same file, undoes the cipher and counts
the records, once into ordinary pages ("floor") and once into huge pages
as vardeko's large blocks are ("huge-page floor"). The runs take turns;
each line gives every run and the median, and each vardeko its ratio to
both floors.

    bench/open_vs_floor.py [--entries N] [--vardeko PATH]... [--floor PATH] [--runs N]

More than one --vardeko compares builds in the same run."""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import terminal  # noqa: E402


def password_on_3(reading):
    if reading != 3:
        os.dup2(reading, 3)
    os.set_inheritable(3, True)


def cpu_seconds(argv, directory, expected_status, commands=None):
    """Runs `argv` with the master password on descriptor 3 and `commands`
    (if any) on standard input; its user and system time."""
    reading, writing = os.pipe()
    os.write(writing, (terminal.MASTER + "\n").encode())
    os.close(writing)
    environment = {name: value for name, value in os.environ.items() if name != "VARDEKO_VAULT"}
    process = subprocess.Popen(argv, cwd=directory, stdin=subprocess.DEVNULL if commands is None else subprocess.PIPE,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, close_fds=False,
                               preexec_fn=lambda: password_on_3(reading), env=environment)
    os.close(reading)
    if commands is not None:
        process.stdin.write(commands)
        process.stdin.close()
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != expected_status:
        sys.exit(f"{argv[0]} ended with status {process.returncode}, not {expected_status}")
    return usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    terminal.add_common_arguments(parser, runs=15)
    parser.set_defaults(entries=1_000_000)
    parser.add_argument("--floor", default="build-bench/bench/open_floor")
    arguments = parser.parse_args()
    builds = terminal.builds_of(arguments)
    floor = os.path.abspath(arguments.floor)

    with tempfile.TemporaryDirectory(prefix="vardeko-open-") as directory:
        vault = os.path.join(directory, "vardeko_db")
        terminal.write_vault(vault, terminal.MASTER, terminal.sample_entries(arguments.entries))
        commands = {}
        for build in builds:
            commands[build + " show MISSING"] = ([build, "--password-fd", "3", "show", "MISSING"], 1, None)
            commands[build + " dialogue, exit"] = ([build, "--password-fd", "3"], 0, b"exit\n")
        commands["floor"] = ([floor, vault], 0, None)
        commands["huge-page floor"] = ([floor, "--huge-pages", vault], 0, None)
        seconds = {name: [] for name in commands}
        for _ in range(arguments.runs):
            for name, (argv, status, typed) in commands.items():
                seconds[name].append(cpu_seconds(argv, directory, status, typed))
        size = os.path.getsize(vault) / 1e6
        print(f"{arguments.entries:,} entries, {size:.1f} MB; CPU time (user + system), median of {arguments.runs}")
        floors = {name: statistics.median(seconds[name]) for name in ("floor", "huge-page floor")}
        for name, times in seconds.items():
            median = statistics.median(times)
            ratio = "" if name in floors else " (" + ", ".join(
                f"{median / floor_median:.2f}x the {floor_name}" for floor_name, floor_median in floors.items()) + ")"
            listed = " ".join(f"{time * 1000:.1f}" for time in times)
            print(f"{name}: {median * 1000:.1f} ms{ratio}  [{listed}]")


if __name__ == "__main__":
    main()
