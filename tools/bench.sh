#!/usr/bin/env bash
# Builds the vault benchmark and runs it with the heap kept mapped between
# runs, which leaves the routines' own cost: how long this machine takes to
# fault in fresh memory depends on where the allocator finds it and on the
# virtual machine underneath, and the start-to-exit figures below include
# it as a user meets it.
# Then a one-shot open of a 1,000,000-entry vault against a program that
# only reads, deciphers and counts it, in CPU time; `print` against `cat`
# through a pseudo-terminal; and, where
# keepassxc-cli is installed (Debian's keepassxc), opening and listing the
# same vault with both.
#
#   ./tools/bench.sh [--against REVISION] [Google Benchmark arguments]
#
# --against builds REVISION too and runs each step with both builds, one
# after the other, so that old and new figures come from the same run.
set -euo pipefail
cd "$(dirname "$0")/.."

against=""
if [ "${1:-}" = "--against" ]; then
    against=$2
    shift 2
fi

build() {
    local source=$1 directory=$2
    cmake -S "$source" -B "$directory" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARDEKO_BENCHMARKS=ON \
        -DVARDEKO_TESTS=OFF >/dev/null
    cmake --build "$directory" >/dev/null
}

builds=(build-bench)
build . build-bench
if [ -n "$against" ]; then
    rm -rf build-bench-against
    mkdir -p build-bench-against/source
    git archive "$against" | tar -x -C build-bench-against/source
    build build-bench-against/source build-bench-against/build
    builds=(build-bench-against/build build-bench)
fi

set -- --benchmark_color=false "$@"
for directory in "${builds[@]}"; do
    echo "=== $directory"
    GLIBC_TUNABLES=glibc.malloc.trim_threshold=68719476736:glibc.malloc.mmap_max=0 \
        "./$directory/bench/vault_benchmark" '--benchmark_filter=floor|load|save|seal' "$@"
    echo
    "./$directory/bench/vault_benchmark" '--benchmark_filter=xor_cipher|print_keys' "$@"
    echo
    "./$directory/bench/vault_benchmark" '--benchmark_filter=bcrypt_pbkdf' "$@"
    echo
    # An older revision may not have it yet.
    if [ -x "./$directory/bench/custom_fields_benchmark" ]; then
        "./$directory/bench/custom_fields_benchmark" "$@"
        echo
    fi
done

vardekos=()
for directory in "${builds[@]}"; do
    vardekos+=(--vardeko "$directory/vardeko")
done
echo "== a one-shot open against its floor (CPU time)"
python3 bench/open_vs_floor.py "${vardekos[@]}" --floor build-bench/bench/open_floor
echo
echo "== print against cat"
python3 bench/print_vs_cat.py "${vardekos[@]}"
if command -v keepassxc-cli >/dev/null; then
    echo
    echo "== against keepassxc-cli"
    python3 bench/against_keepassxc.py "${vardekos[@]}"
    echo
    echo "== KeePass databases in and out against keepassxc-cli"
    for directory in "${builds[@]}"; do
        python3 bench/kdbx_vs_keepassxc.py --vardeko "$directory/vardeko"
    done
fi
echo
echo "== 100 shows of a sealed vault, without and with a session"
bench/session_shows.sh build-bench/vardeko
