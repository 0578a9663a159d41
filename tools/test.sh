#!/usr/bin/env bash
# Builds vardeko and runs every test: the plain build, then the same tests
# under the address and undefined-behaviour sanitizers. Installs the Debian
# packages the tests need when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ libgtest-dev libgmock-dev xvfb xclip xsel)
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

# The desktop clipboard tests skip themselves where Xvfb is missing; here it
# has just been installed, so a missing one is a failure.
export VARDEKO_REQUIRE_X=1

for build in build:Debug:OFF build-sanitize:Debug:ON; do
    IFS=: read -r directory type sanitize <<<"$build"
    echo "== $directory"
    cmake -S . -B "$directory" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DVARDEKO_SANITIZE="$sanitize"
    cmake --build "$directory"
    (cd "$directory" && ctest --output-on-failure)
done
