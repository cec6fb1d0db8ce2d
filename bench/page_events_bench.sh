#!/usr/bin/env bash
# "job-progress" events sent to the page over the page server as fast as it takes them (2,000,
# eight at a time), in headless Chromium: the main thread's task and script time per event
# (target: at most 0.1 ms), the stream messages that carried them, and the most patches of the
# running card in one frame (target: at most one). Given two builds, runs them side by side,
# rounds interleaved, and prints the ratio.
# Run on purpose (not in CI): bench/page_events_bench.sh [BUILD_DIR [OTHER_BUILD_DIR]] ; ROUNDS=5 for more.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || set -- build/dev
for build in "$@"; do
  [ -x "$build/bin/corvanthel-invoke" ] || { echo "no corvanthel-invoke in $build; run make build first" >&2; exit 1; }
done
exec node bench/page_events_bench.mjs "$@"
