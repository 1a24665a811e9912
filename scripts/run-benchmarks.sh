#!/usr/bin/env bash
# Builds the benchmarks in a Release build (build-bench/) and runs them all, or
# the ones named on the command line (e.g. blake3_bench).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
export CCACHE_BASEDIR="$root"
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF -DVELMORA_BENCHMARKS=ON >/dev/null
cmake --build build-bench
names=("$@")
if [ "${#names[@]}" -eq 0 ]; then
    for b in build-bench/bench/*_bench; do names+=("$(basename "$b")"); done
fi
for name in "${names[@]}"; do
    build-bench/bench/"$name"
done
