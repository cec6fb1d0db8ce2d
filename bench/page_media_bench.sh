#!/usr/bin/env bash
# Media page benchmarks in headless Chromium, side by side in one run:
#   a 30 s 720p clip converted with "mp4_balanced" started from the page, the same request
#   through corvanthel-invoke --wait-job start_job, and the ffmpeg argument list that job ran
#   (caught by a spy) run bare (target: the page within 1.05x of bare ffmpeg);
#   the video edit sequence overlay holding 40 edits, from a change (Move down) to the next
#   painted frame, median of 20 (target: at most 50 ms).
# Run on purpose (not in CI): bench/page_media_bench.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/dev}
[ -x "$build/bin/corvanthel-invoke" ] || { echo "no corvanthel-invoke in $build; run make build first" >&2; exit 1; }
exec node bench/page_media_bench.mjs "$build"
