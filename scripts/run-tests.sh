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
        # intercept_tls_get_addr=0: the sanitizer runtime records each
        # dynamic TLS block (the thread_local data of a dlopen()ed library:
        # Mesa's GL driver, LLVM, ONNX Runtime) for the leak check to scan. On this C library it finds no bounds for such a block and
        # records it as empty, except when the block starts 16 bytes into a
        # page: it then reads the 16 bytes before it as the block header of
        # an old C library, which here is the allocator's own chunk header,
        # and records a range that starts at a small number (an allocation
        # stack's id). The leak check at exit then reads from about 0x1000
        # and the program dies with "Tracer caught signal 11" (now and then:
        # where the block lands is chance). Off, no block is recorded, and
        # the check scans the same memory as before, without that range.
        # allocator_release_to_os_interval_ms=-1: the allocator no longer
        # hands freed memory back to the system every five seconds. Each hand
        # back is a madvise() that flushes the process's page tables on every
        # core its threads ran on, and the editor's start (its glyph workers
        # free and allocate much) spent a fifth of its processor time there;
        # on a loaded machine each flush waits for every core, and a start
        # took more than twice as long. Freed memory is still reused.
        export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0:allocator_release_to_os_interval_ms=-1
        export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
        export LSAN_OPTIONS="suppressions=$root/scripts/lsan-suppressions.txt:print_suppressions=0"
        cd build-test
        # The user's own configuration stays out of reach: tests see an
        # empty configuration folder, and one that writes the editor's
        # settings there (not into a folder of its own) fails the run.
        rm -rf test-config
        mkdir test-config
        export XDG_CONFIG_HOME="$PWD/test-config"
        local status=0
        ctest --output-on-failure --timeout 600 -j "$jobs" "$@" || status=$?
        if [ -e test-config/velmora ]; then
            echo "run-tests: a test wrote the editor's settings into the configuration folder:" >&2
            find test-config/velmora >&2
            status=1
        fi
        return "$status"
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
