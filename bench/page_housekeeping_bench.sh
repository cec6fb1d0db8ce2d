#!/usr/bin/env bash
# Housekeeping page benchmarks in headless Chromium, side by side in one run:
#   a duplicate scan of a generated tree of 20,000 files started from the page (the click on
#   Next Step to the frame after the outcome, timed inside the page), against the same request
#   through corvanthel-invoke --wait-job and against jdupes on the same folders (target: the page
#   within 1.1x of corvanthel-invoke);
#   the duplicate clean-up step with 10,000 groups, from a scope change to the next painted
#   frame (target: at most 100 ms).
# Run on purpose (not in CI): bench/page_housekeeping_bench.sh [BUILD_DIR] ; RUNS=5 for more runs.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/dev}
[ -x "$build/bin/corvanthel-invoke" ] || { echo "no corvanthel-invoke in $build; run make build first" >&2; exit 1; }
command -v jdupes >/dev/null || { echo "jdupes is needed" >&2; exit 2; }
exec node bench/page_housekeeping_bench.mjs "$build"
