#!/usr/bin/env bash
# The test command (CI runs it through .ci/run). Installs what is missing, then:
#   1. builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
#      in build-test/, the benchmarks included (as one program, built, not run,
#      so that they keep compiling; scripts/run-benchmarks.sh runs them one
#      program each in a Release build),
#      and runs every test (arguments go to ctest);
#   2. checks that every tracked C and C++ file is formatted as .clang-format says.
# Prints the wall time of each step. JOBS sets the parallelism of the builds
# and the tests (default: every core).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
jobs="${JOBS:-$(nproc)}"

# Runs "$@" and prints how long it took under the step's name.
step() {
    local name="$1"
    shift
    local start=$SECONDS status=0
    "$@" || status=$?
    echo "run-tests: $name took $((SECONDS - start)) s"
    return "$status"
}

build_tests() {
    cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_BENCHMARKS=ON >/dev/null &&
    cmake --build build-test -j "$jobs"
}

run_tests() {
    (
        export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
        export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
        export LSAN_OPTIONS="suppressions=$root/scripts/lsan-suppressions.txt:print_suppressions=0"
        cd build-test
        ctest --output-on-failure --timeout 600 -j "$jobs" "$@"
    )
}

check_format() {
    git ls-files -z -- '*.c' '*.cpp' '*.h' '*.hpp' | xargs -0 -r clang-format --dry-run --Werror
}

failed=()
step "test build" build_tests
step "tests" run_tests "$@" || failed+=(tests)
step "format check" check_format || failed+=("format check")
if [ "${#failed[@]}" -gt 0 ]; then
    echo "run-tests: failed: ${failed[*]}" >&2
    exit 1
fi
