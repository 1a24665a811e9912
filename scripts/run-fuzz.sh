#!/usr/bin/env bash
# Builds the libFuzzer programs of fuzz/ with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs each target from its
# committed seeds, with a memory bound and a time bound per input.
#
#   scripts/run-fuzz.sh [--runs N | --seconds S] [--parallel P] [TARGET...]
#
# Default: 60 seconds a target, every target, one target at a time; with
# --parallel, P targets run at once (one core each). New inputs that reach more code
# go to build-fuzz/corpus/TARGET (not committed); a crash, leak, timeout or
# out-of-memory stops the target with its input in build-fuzz/findings/.
# Prints, per target, the executions, the edges covered and the outcome.
# JOBS sets the parallelism of the build (default: every core); FUZZ_OPT the
# optimisation of the build (default -O0, which compiles the whole tree in
# half the time of -O1; -O1 runs the targets faster for long sessions).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh --fuzz
jobs="${JOBS:-$(nproc)}"
opt="${FUZZ_OPT:--O0}"

limit=(-max_total_time=60)
parallel=1
targets=()
while [ $# -gt 0 ]; do
    case "$1" in
    --runs) limit=(-runs="$2"); shift 2 ;;
    --seconds) limit=(-max_total_time="$2"); shift 2 ;;
    --parallel) parallel="$2"; shift 2 ;;
    *) targets+=("$1"); shift ;;
    esac
done
if [ "${#targets[@]}" -eq 0 ]; then
    for source in fuzz/*.cpp; do
        name="$(basename "$source" .cpp)"
        [ "$name" = fuzz_support ] || targets+=("$name")
    done
fi

CCACHE_BASEDIR="$root" cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS_RELWITHDEBINFO="$opt -g1" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$opt -g1" -DVELMORA_TESTS=OFF -DVELMORA_FUZZ=ON >/dev/null
# A program that does not build is reported below; the others still run.
CCACHE_BASEDIR="$root" cmake --build build-fuzz -j "$jobs" --target "${targets[@]/#/fuzz_}" -- -k 0 ||
    echo "run-fuzz: some programs did not build" >&2

# A quarantine of 32 MiB still holds every block an input frees while the
# input runs; the default 256 MiB keeps touching fresh pages and halves the
# executions a second.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:quarantine_size_mb=32
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$root/scripts/lsan-suppressions.txt:print_suppressions=0"
# Fuzzes one target; its outcome line goes to build-fuzz/logs/TARGET.outcome.
fuzz_target() {
    local name="$1"
    local corpus="build-fuzz/corpus/$name" findings="build-fuzz/findings/$name" log="build-fuzz/logs/$name.log"
    local outcome="build-fuzz/logs/$name.outcome"
    mkdir -p "$corpus" "$findings" "$(dirname "$log")"
    if [ ! -x "build-fuzz/fuzz/fuzz_$name" ]; then
        echo "run-fuzz: $name: not built" >"$outcome"
        return
    fi
    local dictionary=()
    [ -f "fuzz/dictionaries/$name.dict" ] && dictionary=(-dict="fuzz/dictionaries/$name.dict")
    local status=0
    "build-fuzz/fuzz/fuzz_$name" "${limit[@]}" -rss_limit_mb=512 -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$findings/" "${dictionary[@]}" "$corpus" "fuzz/corpus/$name" >"$log" 2>&1 || status=$?
    local runs edges
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
    edges=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
    if [ "$status" -eq 0 ]; then
        echo "run-fuzz: $name: ${runs:-?} executions, ${edges:-?} edges, nothing found" >"$outcome"
    else
        echo "run-fuzz: $name: ${runs:-?} executions, ${edges:-?} edges, FAILED (see $log, $findings)" >"$outcome"
    fi
}

for name in "${targets[@]}"; do
    rm -f "build-fuzz/logs/$name.outcome"
    while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do
        wait -n || true
    done
    fuzz_target "$name" &
done
wait
failed=()
for name in "${targets[@]}"; do
    cat "build-fuzz/logs/$name.outcome"
    grep -q "nothing found" "build-fuzz/logs/$name.outcome" || failed+=("$name")
done
if [ "${#failed[@]}" -gt 0 ]; then
    echo "run-fuzz: failed: ${failed[*]}" >&2
    exit 1
fi
