#!/usr/bin/env bash
# Builds the benchmarks in a Release build (build-bench/) and runs them all, or
# the ones named on the command line (e.g. blake3_bench), each with
# REPETITIONS repetitions (default 5), and ends with one table: each
# benchmark's goal, the median of its repetitions, and whether that meets the
# goal (scripts/benchmark_table.py). A benchmark program that fails is listed
# as failed and the others still run. JOBS sets the build's parallelism
# (default: every core). The JSON reports stay in build-bench/results/.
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
# The runtime library the set-up unpacked, for the benchmarks that run models.
export QUILLSTONE_ORT_LIB="${QUILLSTONE_ORT_LIB:-$root/.deps/onnxruntime/lib/libonnxruntime.so}"
# Benchmarks that open a window get an X server of their own.
needs_display=(roll_frame_bench first_frame_bench)
load_before="$(cut -d" " -f1-3 /proc/loadavg)"
results="$root/build-bench/results"
rm -rf "$results" && mkdir -p "$results"
for name in "${names[@]}"; do
    run=(build-bench/bench/"$name" --benchmark_repetitions="${REPETITIONS:-5}"
        --benchmark_out="$results/$name.json" --benchmark_out_format=json)
    if [[ " ${needs_display[*]} " == *" $name "* ]]; then
        run=(bash scripts/with-xvfb.sh "${run[@]}")
    fi
    echo "== $name"
    status=0
    "${run[@]}" || status=$?
    echo "$status" >"$results/$name.status"
done
echo
echo "load average on $(nproc) cores: $load_before at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end"
/usr/bin/python3 scripts/benchmark_table.py "$results"
