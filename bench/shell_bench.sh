#!/usr/bin/env bash
# Window start-up benchmark: time from launch to the page's first answered command, and the
# proportional memory (PSS) of the program and its web processes once the page is up.
# Run on purpose (not in CI): bench/shell_bench.sh [PROGRAM] ; RUNS=5 for more runs.
# Needs xvfb-run unless a display is already set. Targets: first answer < 1 s, PSS < 200 MB.
set -uo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/release/bin/corvanthel}
[ -x "$program" ] || program=build/dev/bin/corvanthel
[ -x "$program" ] || { echo "no built program; run make build first" >&2; exit 1; }
program=$(realpath "$program")
runs=${RUNS:-3}

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1200x24" bash "$0" "$program"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

descendants() {
  local children
  children=$(pgrep -P "$1" 2>/dev/null)
  for child in $children; do
    echo "$child"
    descendants "$child"
  done
}

pss_kib() {
  awk '/^Pss:/ {print $2}' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0
}

ms_of_clock() {  # HH:MM:SS.mmm -> milliseconds since midnight
  awk -F'[:.]' '{print (($1 * 60 + $2) * 60 + $3) * 1000 + substr($4 "000", 1, 3)}' <<<"$1"
}

printf '%-4s | %-22s | %-12s | %-12s | %-12s | %-12s\n' run "first answer (ms)" "ui PSS MB" \
  "web PSS MB" "other MB" "total PSS MB"
printf -- '-----+------------------------+--------------+--------------+--------------+-------------\n'
for run in $(seq 1 "$runs"); do
  home="$work/home-$run"
  mkdir -p "$home"
  start_clock=$(date +%H:%M:%S.%N)
  HOME="$home" CORVANTHEL_ACTIVITY_DIR="$home/data" XDG_CACHE_HOME="$home/cache" \
    XDG_DATA_HOME="$home/share" G_MESSAGES_DEBUG=corvanthel WEBKIT_DISABLE_COMPOSITING_MODE=1 \
    LIBGL_ALWAYS_SOFTWARE=1 NO_AT_BRIDGE=1 "$program" >"$work/out-$run.log" 2>&1 &
  pid=$!
  deadline=$((SECONDS + 30))
  until grep -q "CONSOLE INFO Corvanthel page ready" "$work/out-$run.log"; do
    if [ "$SECONDS" -ge "$deadline" ] || ! kill -0 "$pid" 2>/dev/null; then
      echo "run $run: the page did not come up; log:" >&2
      cat "$work/out-$run.log" >&2
      kill "$pid" 2>/dev/null
      exit 1
    fi
    sleep 0.05
  done
  answer_clock=$(grep -m1 "command get_app_info answered" "$work/out-$run.log" |
    sed -E 's/.*DEBUG: ([0-9:.]+):.*/\1/')
  first_ms=$(($(ms_of_clock "$answer_clock") - $(ms_of_clock "${start_clock:0:12}")))
  sleep 1  # let the page settle before measuring memory
  ui=$(pss_kib "$pid")
  web=0
  other=0
  for child in $(descendants "$pid"); do
    kib=$(pss_kib "$child")
    case "$(cat "/proc/$child/comm" 2>/dev/null)" in
      WebKitWebProces*) web=$((web + kib)) ;;
      *) other=$((other + kib)) ;;
    esac
  done
  total=$((ui + web + other))
  printf '%-4s | %-22s | %-12s | %-12s | %-12s | %-12s\n' "$run" "$first_ms" \
    "$(awk "BEGIN {printf \"%.1f\", $ui / 1024}")" "$(awk "BEGIN {printf \"%.1f\", $web / 1024}")" \
    "$(awk "BEGIN {printf \"%.1f\", $other / 1024}")" "$(awk "BEGIN {printf \"%.1f\", $total / 1024}")"
  kill -TERM "$pid"
  wait "$pid" 2>/dev/null
done
echo "targets: first answered command under 1000 ms; total PSS under 200 MB"
