#!/usr/bin/env bash
# Builds the vault benchmark and runs it twice:
# - fresh memory: glibc hands large blocks back to the system after each
#   run, so every run faults its memory in anew, as a newly started vardeko
#   does;
# - kept memory: the heap stays mapped between runs, which leaves the
#   routines' own cost.
# Extra arguments go to Google Benchmark (for example --benchmark_min_time=2).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARDEKO_BENCHMARKS=ON -DVARDEKO_TESTS=OFF >/dev/null
cmake --build build-bench >/dev/null
set -- --benchmark_color=false "$@"
filter='--benchmark_filter=floor|load|save|seal'
echo "== fresh memory"
./build-bench/bench/vault_benchmark "$filter" "$@"
echo
echo "== kept memory"
GLIBC_TUNABLES=glibc.malloc.trim_threshold=68719476736:glibc.malloc.mmap_max=0 \
    ./build-bench/bench/vault_benchmark "$filter" "$@"
echo
./build-bench/bench/vault_benchmark '--benchmark_filter=xor_cipher|print_keys' "$@"
