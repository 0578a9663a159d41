#!/usr/bin/env bash
# Builds vardeko and runs every test: the plain build (with the benchmark,
# built but not run), the same tests under the address and
# undefined-behaviour sanitizers, a short run of the fuzzer, and the Windows
# program, cross-built and tested under wine. Installs the Debian packages
# the tests need when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ libgtest-dev libgmock-dev googletest libbenchmark-dev xvfb xclip xsel
          clang libclang-rt-14-dev g++-mingw-w64-x86-64-posix wine wine64 tmux)
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' || missing+=("$package")
done
if ((${#missing[@]})); then
    as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    "${as_root[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The desktop clipboard and on-screen tests skip themselves where Xvfb or
# tmux is missing; here they have just been installed, so a missing one is
# a failure.
export VARDEKO_REQUIRE_X=1

for build in build-test:OFF build-sanitize:ON; do
    IFS=: read -r directory sanitize <<<"$build"
    echo "== $directory"
    cmake -S . -B "$directory" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVARDEKO_SANITIZE="$sanitize" \
        -DVARDEKO_TESTS=ON -DVARDEKO_BENCHMARKS=ON
    cmake --build "$directory"
    (cd "$directory" && ctest --output-on-failure)
done

echo "== build-fuzz"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARDEKO_FUZZ=ON \
    -DVARDEKO_TESTS=OFF
cmake --build build-fuzz
mkdir -p build-fuzz/corpus
./build-fuzz/fuzz/vault_fuzzer -max_total_time="${VARDEKO_FUZZ_SECONDS:-60}" -print_final_stats=1 \
    build-fuzz/corpus fuzz/corpus 2>&1 | tail -n 12

echo "== build-windows"
cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARDEKO_TESTS=ON \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DVARDEKO_GTEST_SOURCE_DIR=/usr/src/googletest
cmake --build build-windows
# A prefix of our own, and a wine server started before the tests and
# stopped after them: left to itself, wine's background services keep the
# test runner's pipes open.
export WINEPREFIX="$PWD/build-windows/wine" WINEDEBUG=-all,err+module
mkdir -p "$WINEPREFIX"
wineserver -p
trap 'wineserver -k || true' EXIT
wine wineboot --init </dev/null >/dev/null 2>&1
(cd build-windows && ctest --output-on-failure </dev/null)
