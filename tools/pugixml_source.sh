#!/usr/bin/env bash
# Unpacks Debian's source package of pugixml for the Windows cross build,
# which compiles it with the program (Debian packages no MinGW build of
# it): never a copy in the tree. Adds a deb-src line beside the system's
# deb lines first when apt has none. Prints the directory the sources are
# in (its src/ holds pugixml.cpp); does nothing more when they are there.
#
#   ./tools/pugixml_source.sh [DIRECTORY]    default: build-windows/pugixml
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:-build-windows/pugixml}

found() { compgen -G "$target/pugixml-*/src/pugixml.cpp" | head -n 1; }
if [ -n "$(found)" ]; then
    dirname "$(dirname "$(found)")"
    exit 0
fi

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    # The system's own deb sources, as deb-src.
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
            "${as_root[@]}" tee /etc/apt/sources.list.d/vardeko-deb-src.sources >/dev/null
    else
        sed -n 's/^deb /deb-src /p' /etc/apt/sources.list |
            "${as_root[@]}" tee /etc/apt/sources.list.d/vardeko-deb-src.list >/dev/null
    fi
    "${as_root[@]}" apt-get update -q >&2
fi
mkdir -p "$target"
(cd "$target" && apt-get source -q pugixml >&2)
dirname "$(dirname "$(found)")"
