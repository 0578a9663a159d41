#!/usr/bin/env bash
# Prints, on one line, the tests of a ctest log (a run with --repeat
# until-pass) that failed and then passed: those a retry let through.
set -euo pipefail
awk '/Test +#[0-9]+: / {
        name = $0; sub(/.*Test +#[0-9]+: /, "", name); sub(/ .*/, "", name)
        if ($0 ~ /\*\*\*/) failed[name] = 1; else if ($0 ~ / Passed /) passed[name] = 1
    }
    END { for (name in failed) if (name in passed) print name }' "$1" | sort | paste -sd ' '
