#!/usr/bin/env bash
# Builds the benchmarks in a Release build (build-bench/) and runs them all, or
# the ones named on the command line (e.g. blake3_bench). JOBS sets the build's
# parallelism (default: every core).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF -DVELMORA_BENCHMARKS=ON >/dev/null
cmake --build build-bench -j "${JOBS:-$(nproc)}"
names=("$@")
if [ "${#names[@]}" -eq 0 ]; then
    for b in build-bench/bench/*_bench; do names+=("$(basename "$b")"); done
fi
for name in "${names[@]}"; do
    build-bench/bench/"$name"
done
