#!/usr/bin/env bash
# The page's render figures in headless Chromium for one build, or two taking turns in one run
# (say a main build against this one): navigation to ready (target: at most 1.2x the plain load),
# a search keystroke to paint (within 16 ms of a plain input), a folder of 2,500 PDFs to its ready
# row (at most 1.5x scan_tool_input), expanding it (within 100 ms) and opening the edit sequence
# overlay (within 150 ms), each to the frame after.
# Run on purpose (not in CI): bench/page_render_bench.sh [BUILD_DIR] [OTHER_BUILD_DIR] ; RUNS=5 NAVIGATIONS=5
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || set -- build/dev
for build in "$@"; do
  [ -x "$build/bin/corvanthel-invoke" ] || { echo "no corvanthel-invoke in $build; run make build first" >&2; exit 1; }
  [ -d "$build/src/page_host/web-dist" ] || { echo "no page build in $build" >&2; exit 1; }
done
exec node bench/page_render_bench.mjs "$@"
