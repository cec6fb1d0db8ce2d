#!/usr/bin/env bash
# The PDF screens' benchmarks in headless Chromium, side by side in one run:
#   combining 200 small PDFs started from the page (the click on Run to the frame after the success
#   page, timed inside the page), against the same request through corvanthel-invoke --wait-job
#   and one plain `qpdf --empty --pages ... --` run (target: the page within 1.1x of
#   corvanthel-invoke);
#   the rearrange overlay with 500 files: a "Move down" click to the next painted frame
#   (median of 20; target: at most 50 ms).
# Run on purpose (not in CI): bench/page_pdf_bench.sh [BUILD_DIR] ; RUNS=5 for more rounds.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/dev}
[ -x "$build/bin/corvanthel-invoke" ] || { echo "no corvanthel-invoke in $build; run make build first" >&2; exit 1; }
command -v qpdf >/dev/null || { echo "qpdf is not installed" >&2; exit 1; }
exec node bench/page_pdf_bench.mjs "$build"
