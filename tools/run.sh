#!/usr/bin/env bash
# Builds an optimised vardeko without its tests (installing the Debian
# packages the build needs when they are missing) and starts it in the
# directory this is run from, so that its vault is `vardeko_db` there.
# Arguments go to vardeko.
#
# Run from inside the checkout, where `git clean -xdf` would delete a vault,
# vardeko gets `$HOME/vardeko_db` instead (through VARDEKO_VAULT), and this
# says so; `--vault PATH` or VARDEKO_VAULT keeps a vault anywhere on purpose.
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd -P)"

"$source_dir/tools/install_packages.sh" g++ cmake ninja-build pkg-config libgcrypt20-dev libzxcvbn-dev zlib1g-dev \
    libpugixml-dev

cmake -S "$source_dir" -B "$source_dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARDEKO_TESTS=OFF >&2
cmake --build "$source_dir/build" >&2

vault_named=false
[ -z "${VARDEKO_VAULT:-}" ] || vault_named=true
for argument in "$@"; do
    case "$argument" in
        --vault | --vault=*) vault_named=true ;;
    esac
done
here="$(pwd -P)"
if ! $vault_named && { [ "$here" = "$source_dir" ] || [[ "$here" == "$source_dir"/* ]]; }; then
    if [ -z "${HOME:-}" ] || [ "$(cd "$HOME" && pwd -P)" = "$source_dir" ] ||
        [[ "$(cd "$HOME" && pwd -P)" == "$source_dir"/* ]]; then
        echo "run.sh: started inside the checkout $source_dir, and HOME is no place outside it;" \
            "start it from the directory the vault is to live in, or name one with --vault PATH" >&2
        exit 2
    fi
    export VARDEKO_VAULT="$HOME/vardeko_db"
    echo "run.sh: started inside the checkout, where git clean would delete a vault: the vault is" \
        "$VARDEKO_VAULT (--vault PATH names another)" >&2
fi
exec "$source_dir/build/vardeko" "$@"
