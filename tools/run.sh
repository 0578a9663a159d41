#!/usr/bin/env bash
# Builds an optimised vardeko without its tests (installing the Debian
# packages the build needs when they are missing) and starts it, with its
# vault in the directory this is run from. Arguments go to vardeko.
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"

"$source_dir/tools/install_packages.sh" g++ cmake ninja-build pkg-config libgcrypt20-dev libzxcvbn-dev

cmake -S "$source_dir" -B "$source_dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARDEKO_TESTS=OFF >&2
cmake --build "$source_dir/build" >&2
exec "$source_dir/build/vardeko" "$@"
