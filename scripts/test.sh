#!/usr/bin/env bash
# Builds everything (plug-ins, host tool, tests) and runs every test.
# Editor tests need a display: without one the tests run under xvfb-run.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
step=""
trap 'echo "test.sh: step \"$step\" failed" >&2' ERR

# shellcheck source=scripts/common.sh
source "$root/scripts/common.sh"
ambrelo_prepare

step="build"
cmake --build "$BUILD_DIR" --parallel "$JOBS"

step="run the tests"
run=(ctest --test-dir "$BUILD_DIR" --output-on-failure --parallel "$JOBS" --timeout 900)
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    xvfb-run -a -s "-screen 0 1920x1080x24" "${run[@]}"
else
    "${run[@]}"
fi
