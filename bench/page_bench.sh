#!/usr/bin/env bash
# Page benchmarks in headless Chromium, side by side with a plain baseline in the same run:
#   navigation to "ready" over the page server, against the load event of the same page build
#   served by python3 -m http.server (target: at most 1.5x);
#   keystroke to paint in the sidebar's search box (one full render per key, median of 50),
#   against a plain input with no handler on the same page (target: within 16 ms of it);
#   from choosing a folder of 2,500 small PDFs to its ready row, against corvanthel-invoke
#   scan_tool_input on the same folder (target: at most 1.5x), and expanding that row to the
#   next frame (target: within 100 ms);
#   pdf_compress of 50 generated PDFs started from the page, against corvanthel-invoke
#   --wait-job start_job with the request the page sent (target: at most 1.05x);
#   2,000 "job-progress" events sent as fast as the server can: patches of the running card per
#   frame (target: at most one) and the page's main-thread time per event (target: under 0.05 ms).
# Run on purpose (not in CI): bench/page_bench.sh [BUILD_DIR] ; RUNS=5 for more navigations.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/dev}
[ -x "$build/bin/corvanthel-invoke" ] || { echo "no corvanthel-invoke in $build; run make build first" >&2; exit 1; }
[ -d "$build/src/page_host/web-dist" ] || { echo "no page build in $build" >&2; exit 1; }
exec node bench/page_bench.mjs "$build"
