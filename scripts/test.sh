#!/usr/bin/env bash
# Builds everything (plug-ins, host tool, tests) and runs every test.
# Editor tests need a display: without one the tests run under xvfb-run.
#
#   scripts/test.sh              the Release tree (build/)
#   scripts/test.sh --sanitize   a second tree (build-asan/), built with clang, AddressSanitizer and
#                                UndefinedBehaviorSanitizer: every test, and each fuzz target for a minute
#   scripts/test.sh --thread     a third tree (build-tsan/) with ThreadSanitizer: the bus and sync tests
# CI (.ci/run) runs all three.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
step=""
trap 'echo "test.sh: step \"$step\" failed" >&2' ERR

mode=plain
case "${1:-}" in
    "") ;;
    --sanitize) mode=asan ;;
    --thread) mode=tsan ;;
    *) echo "usage: scripts/test.sh [--sanitize | --thread]" >&2; exit 2 ;;
esac

# shellcheck source=scripts/common.sh
source "$root/scripts/common.sh"
targets=()
case "$mode" in
    plain)
        ambrelo_prepare ;;
    asan)
        BUILD_DIR=$BUILD_DIR-asan
        ambrelo_prepare -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
            -DAMBRELO_SANITIZE=address -DAMBRELO_FUZZ=ON -DAMBRELO_VALIDATOR_TESTS=OFF
        # The first report ends the process, and a leak is a report too.
        export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1:strict_string_checks=1}
        export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
        ;;
    tsan)
        BUILD_DIR=$BUILD_DIR-tsan
        ambrelo_prepare -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DAMBRELO_SANITIZE=thread \
            -DAMBRELO_VALIDATOR_TESTS=OFF
        export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
        targets=(--target ambrelo_thread_tests ambrelo_bus_library_tests)
        ;;
esac

step="build"
cmake --build "$BUILD_DIR" --parallel "$JOBS" "${targets[@]}"

step="run the tests"
run=(ctest --test-dir "$BUILD_DIR" --output-on-failure --parallel "$JOBS" --timeout 900)
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    xvfb-run -a -s "-screen 0 1920x1080x24" "${run[@]}"
else
    "${run[@]}"
fi
