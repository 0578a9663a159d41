#!/usr/bin/env bash
# Builds vardeko and runs every test: the plain build (with the benchmark,
# built but not run), the same tests under the address and
# undefined-behaviour sanitizers, a short run of the fuzzer, and the Windows
# program, cross-built and tested under wine. Installs the Debian packages
# the tests need when they are missing. Ends with a line per phase and a
# last line that says whether all passed.
#
#   ./tools/test.sh           everything (what CI runs)
#   ./tools/test.sh --quick   the unit tests only (label `unit`), built
#                             without the program's system tests, the
#                             benchmark or the fuzzer: the loop while working
set -uo pipefail
cd "$(dirname "$0")/.."

quick=false
case "${1:-}" in
    --quick) quick=true ;;
    "") ;;
    *) echo "usage: $0 [--quick]" >&2; exit 2 ;;
esac

packages=(cmake ninja-build g++ pkg-config libgcrypt20-dev libzxcvbn-dev libgtest-dev libgmock-dev zlib1g-dev
    libpugixml-dev)
$quick || packages+=(googletest libbenchmark-dev xvfb xclip xsel tmux acl python3 python3-argon2 xkcdpass
    python3-cryptography python3-pefile dpkg-dev keepassxc git openssh-client clang libclang-rt-14-dev g++-mingw-w64-x86-64-posix libgcrypt-mingw-w64-dev
    libgpg-error-mingw-w64-dev libz-mingw-w64-dev wine wine64)
./tools/install_packages.sh "${packages[@]}" || exit 1

# The desktop clipboard, on-screen and ACL tests skip themselves where Xvfb,
# tmux or setfacl is missing; here they have just been installed, so a
# missing one is a failure.
$quick || export VARDEKO_REQUIRE_TOOLS=1

summary=()
phases=0
failed=0
# Runs one phase (a shell function), notes whether it passed and how long
# it took, and goes on to the next either way. What a phase adds to
# `phase_notes` goes under its line.
phase() {
    local name=$1 started=$SECONDS status note
    phase_notes=()
    phases=$((phases + 1))
    echo "== $name"
    "$@"
    status=$?
    if ((status == 0)); then
        summary+=("$(printf '%-16s passed  %4d s' "$name" $((SECONDS - started)))")
    else
        summary+=("$(printf '%-16s FAILED  %4d s' "$name" $((SECONDS - started)))")
        failed=$((failed + 1))
    fi
    for note in "${phase_notes[@]}"; do
        summary+=("    $note")
    done
}

native() {
    local directory=$1 sanitize=$2 compiler=$3
    cmake -S . -B "$directory" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVARDEKO_SANITIZE="$sanitize" \
        -DCMAKE_CXX_COMPILER="$compiler" -DVARDEKO_TESTS=ON -DVARDEKO_BENCHMARKS=ON -DVARDEKO_WERROR=ON &&
        cmake --build "$directory" &&
        (cd "$directory" && ctest --output-on-failure)
}
build-test() { native build-test OFF g++; }
# With clang: its warnings are not GCC's, and the tests are built with both.
build-sanitize() { native build-sanitize ON clang++; }

build-quick() {
    cmake -S . -B build-quick -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVARDEKO_TESTS=ON -DVARDEKO_WERROR=ON &&
        cmake --build build-quick --target vardeko_tests &&
        (cd build-quick && ctest --output-on-failure -L unit -j "$(nproc)")
}

build-fuzz() {
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARDEKO_FUZZ=ON \
        -DVARDEKO_TESTS=OFF -DVARDEKO_WERROR=ON &&
        cmake --build build-fuzz || return 1
    # Each fuzzer with its seeds, and the corpus it grows beside them (the
    # vault fuzzer's, the first, named as before the others came).
    local fuzzer corpus status
    for fuzzer in vault csv kdbx json ssh_key; do
        corpus=${fuzzer//_/-}-corpus
        [ "$fuzzer" = vault ] && corpus=corpus
        mkdir -p "build-fuzz/$corpus"
        ./build-fuzz/fuzz/${fuzzer}_fuzzer -max_total_time="${VARDEKO_FUZZ_SECONDS:-60}" -print_final_stats=1 \
            "build-fuzz/$corpus" "fuzz/$corpus" > "build-fuzz/${fuzzer//_/-}-fuzz.log" 2>&1
        status=$?
        tail -n 12 "build-fuzz/${fuzzer//_/-}-fuzz.log"
        ((status == 0)) || return $status
    done
}

build-windows() {
    ./tools/windows_libraries.sh build-windows/libraries &&
        cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARDEKO_TESTS=ON -DVARDEKO_WERROR=ON \
        -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DVARDEKO_GTEST_SOURCE_DIR=/usr/src/googletest \
        -DVARDEKO_WINDOWS_LIBRARIES="$PWD/build-windows/libraries" &&
        cmake --build build-windows || return 1
    # A prefix of our own, and a wine server started before the tests and
    # stopped after them: left to itself, wine's background services keep the
    # test runner's pipes open.
    export WINEPREFIX="$PWD/build-windows/wine" WINEDEBUG=-all,err+module
    mkdir -p "$WINEPREFIX"
    wineserver -p
    wine wineboot --init </dev/null >/dev/null 2>&1
    # The clipboard needs wine's desktop process. Left to the first test that
    # opens the clipboard, it is started with that test's output and keeps it
    # open for as long as it runs, so that ctest waits for the test until its
    # timeout; under ctest -j several tests start one each. Started here, once,
    # it holds nothing of ctest's.
    wine build-windows/tests/vardeko_tests.exe --gtest_filter=WindowsClipboard.HoldsExactlyTheTextAndKeepsItOutOfHistoryAndViewers \
        </dev/null >/dev/null 2>&1
    # Now and then wine fails to start a test's process at all (it ends in
    # a hundredth of a second with no output): such a test runs once more,
    # and the summary names it, so that a retry never hides a real failure.
    (cd build-windows && ctest --output-on-failure --repeat until-pass:2 </dev/null) | tee build-windows/ctest.log
    local status=${PIPESTATUS[0]}
    local retried
    retried=$(./tools/retried_tests.sh build-windows/ctest.log)
    if [ -n "$retried" ]; then
        phase_notes+=("passed on their retry: $retried")
    else
        phase_notes+=("no test needed its retry")
    fi
    # A vault sealed by the Windows program opens in the independent reader
    # on Linux (the other way, the Windows tests open a file it wrote).
    rm -f build-windows/sealed-by-windows
    VARDEKO_SEALED_OUT=sealed-by-windows WINEDEBUG=-all wine build-windows/tests/vardeko_tests.exe \
        --gtest_filter=SealedFormat.WritesAFileForTheOtherSystemToOpen </dev/null >/dev/null 2>&1 &&
        mv sealed-by-windows build-windows/ &&
        [ "$(/usr/bin/python3 tests/sealed_reference.py read build-windows/sealed-by-windows 'two words')" = \
            "$(printf 'a,b=c:d\nbank=pass word\nmail=')" ] &&
        echo "a vault sealed under wine opens in the reference reader" || status=1
    wineserver -k
    return $status
}

if $quick; then
    phase build-quick
else
    phase build-test
    phase build-sanitize
    phase build-fuzz
    phase build-windows
fi

echo
printf '%s\n' "${summary[@]}"
if ((failed == 0)); then
    echo "all $phases phases passed"
else
    echo "$failed of $phases phases FAILED"
    exit 1
fi
