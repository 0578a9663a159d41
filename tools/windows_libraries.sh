#!/usr/bin/env bash
# Builds, for the Windows cross build, the libraries that Debian packages
# for Linux but not for MinGW, from Debian's own source packages: zxcvbn
# (the password strength estimate) and pugixml (the XML inside KeePass
# databases). Installs each into PREFIX (include/ and lib/, its licence
# beside them), which the cross build is given as VARDEKO_WINDOWS_LIBRARIES.
# Does nothing for a library already there.
#
#   tools/windows_libraries.sh PREFIX
set -euo pipefail
prefix=$(realpath -m "${1:?usage: $0 PREFIX}")
cd "$(dirname "$0")/.."
mkdir -p "$prefix/include" "$prefix/lib" "$prefix/source"

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# apt-get source needs deb-src entries: those of the machine's own deb
# entries, in a file of our own, so that the system's are left as they are.
enable_sources() {
    if apt-get source --print-uris pugixml >/dev/null 2>&1; then
        return
    fi
    local list=/etc/apt/sources.list.d/vardeko-deb-src.sources
    local lines=/etc/apt/sources.list.d/vardeko-deb-src.list
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | as_root tee "$list" >/dev/null
    fi
    if [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list; then
        sed -n 's/^deb /deb-src /p' /etc/apt/sources.list | as_root tee "$lines" >/dev/null
    fi
    as_root apt-get update -qq
}

# The source package's directory under $prefix/source, fetched once.
fetch() {
    local package=$1
    local found
    found=$(find "$prefix/source" -maxdepth 1 -mindepth 1 -type d -name "$package-*" | head -n 1)
    if [ -z "$found" ]; then
        enable_sources
        (cd "$prefix/source" && apt-get source -qq "$package" >/dev/null)
        found=$(find "$prefix/source" -maxdepth 1 -mindepth 1 -type d -name "$package-*" | head -n 1)
    fi
    echo "$found"
}

cc=x86_64-w64-mingw32-gcc-posix
cxx=x86_64-w64-mingw32-g++-posix
ar=x86_64-w64-mingw32-ar

if [ ! -f "$prefix/lib/libzxcvbn.a" ]; then
    source_dir=$(fetch zxcvbn-c)
    build=$prefix/build/zxcvbn
    mkdir -p "$build"
    # The dictionary is generated at build time by a program of the package's
    # own, which runs here, on the build machine.
    g++ -O2 -std=c++11 -o "$build/dictgen" "$source_dir/dict-generate.cpp"
    # The words the package's own makefile builds Debian's library with, so
    # that both programs rate a password alike.
    words=$(sed -n 's/^WORDS = //p' "$source_dir/makefile")
    # shellcheck disable=SC2086
    (cd "$source_dir" && "$build/dictgen" -o "$build/dict-src.h" $words)
    # Its Windows branch includes a precompiled header of Visual Studio's.
    : >"$build/stdafx.h"
    "$cc" -O2 -c -I"$build" -I"$source_dir" -o "$build/zxcvbn.o" "$source_dir/zxcvbn.c"
    "$ar" rcs "$prefix/lib/libzxcvbn.a" "$build/zxcvbn.o"
    cp "$source_dir/zxcvbn.h" "$prefix/include/"
    cp "$source_dir/LICENSE.txt" "$prefix/zxcvbn-LICENSE.txt"
fi

if [ ! -f "$prefix/lib/libpugixml.a" ]; then
    source_dir=$(fetch pugixml)
    build=$prefix/build/pugixml
    mkdir -p "$build"
    "$cxx" -O2 -std=c++17 -c -o "$build/pugixml.o" "$source_dir/src/pugixml.cpp"
    "$ar" rcs "$prefix/lib/libpugixml.a" "$build/pugixml.o"
    cp "$source_dir/src/pugixml.hpp" "$source_dir/src/pugiconfig.hpp" "$prefix/include/"
    cp "$source_dir/debian/copyright" "$prefix/pugixml-LICENSE.txt"
fi
