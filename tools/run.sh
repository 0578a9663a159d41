#!/usr/bin/env bash
# Builds an optimised vardeko without its tests (installing the Debian
# packages the build needs when they are missing) and starts it, with its
# vault in the directory this is run from. Arguments go to vardeko.
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"

packages=(g++ cmake ninja-build pkg-config libgcrypt20-dev)
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' || missing+=("$package")
done
if ((${#missing[@]})); then
    as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    "${as_root[@]}" apt-get update -q >&2
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
fi

cmake -S "$source_dir" -B "$source_dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARDEKO_TESTS=OFF >&2
cmake --build "$source_dir/build" >&2
exec "$source_dir/build/vardeko" "$@"
