#!/usr/bin/env bash
# tools/retried_tests.sh names the tests that passed only on their retry,
# from ctest's own output (ctest 3.25, -j 2 --output-on-failure
# --repeat until-pass:2) : a test failed then passed, a timeout then passed,
# one failed twice (ctest lists it as failed: no retry let it through),
# and names that begin alike.
set -euo pipefail
log=$(mktemp)
trap 'rm -f "$log"' EXIT
cat > "$log" <<'LOG'
Test project /build
    Start 1: Flaky.One
    Start 2: Always.Bad
1/5 Test #1: Flaky.One ........................***Failed    0.01 sec
[ RUN      ] Flaky.One

    Start 1: Flaky.One
1/5 Test #2: Always.Bad .......................***Failed    0.01 sec

    Start 2: Always.Bad
    Test #1: Flaky.One ........................   Passed    0.01 sec
    Start 3: Good
    Test #2: Always.Bad .......................***Failed    0.01 sec

    Start 4: Slow.Once
3/5 Test #3: Good .............................   Passed    0.01 sec
4/5 Test #4: Slow.Once ........................***Timeout   1.01 sec

    Start 4: Slow.Once
    Test #4: Slow.Once ........................   Passed    0.00 sec
    Start 5: Good.Too
5/5 Test #5: Good.Too .........................   Passed    0.01 sec

80% tests passed, 1 tests failed out of 5

The following tests FAILED:
	  2 - Always.Bad (Failed)
LOG
said=$("$(dirname "$0")/../tools/retried_tests.sh" "$log")
if [ "$said" != "Flaky.One Slow.Once" ]; then
    echo "FAILED: named '$said', not 'Flaky.One Slow.Once'"
    exit 1
fi
printf '%s\n' "    Start 1: Good" "1/1 Test #1: Good ....   Passed    0.01 sec" > "$log"
said=$("$(dirname "$0")/../tools/retried_tests.sh" "$log")
if [ -n "$said" ]; then
    echo "FAILED: named '$said' where no test was retried"
    exit 1
fi
echo "the tests a retry let through are named"
