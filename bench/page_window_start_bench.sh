#!/usr/bin/env bash
# The window's start against a bare WebKitGTK window (bench/bare_window.c), side by side in one
# run: launch to the page's first frame ("Corvanthel page painted") and to its ready line, against
# launch to the bare window's first frame (target: first paint at most 1.1x the bare window's),
# and the PSS of each window's processes (program, web and network) a second after both lines.
# With more build folders the builds take turns in the same run.
# Run on purpose (not in CI): bench/page_window_start_bench.sh [BUILD_DIR...] ; RUNS=7
set -uo pipefail
cd "$(dirname "$0")/.."
builds=()
for build in "${@:-build/dev}"; do
  builds+=("$(realpath "$build")")
done
for build in "${builds[@]}"; do
  [ -x "$build/bin/corvanthel" ] || { echo "no $build/bin/corvanthel; run make build first" >&2; exit 1; }
done
runs=${RUNS:-5}

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1200x24" bash "$0" "$@"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/bare_window" bench/bare_window.c $(pkg-config --cflags --libs webkit2gtk-4.1) ||
  { echo "the bare window did not build" >&2; exit 1; }

median() { sort -n | awk '{a[NR] = $1} END {if (NR == 0) {print "-"} else {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}}'; }
now_ms() { date +%s%3N; }

source tests/shell/process_tree_pss.sh

# Prints "PAINT_MS READY_MS PSS_KIB" (a dash for a line the page never prints) for one launch of
# "$@"; the memory is read a second after both lines, with every process of the window.
launch() {
  local home=$work/home-$RANDOM$RANDOM started pid paint=- ready=- pss deadline=$((SECONDS + 60))
  mkdir -p "$home"
  started=$(now_ms)
  HOME="$home" CORVANTHEL_ACTIVITY_DIR="$home/data" XDG_CONFIG_HOME="$home/config" \
    XDG_CACHE_HOME="$home/cache" XDG_DATA_HOME="$home/share" G_MESSAGES_DEBUG=corvanthel \
    WEBKIT_DISABLE_COMPOSITING_MODE=1 LIBGL_ALWAYS_SOFTWARE=1 NO_AT_BRIDGE=1 \
    CORVANTHEL_SKIP_TOOLS_DOWNLOAD=1 https_proxy=http://127.0.0.1:9 "$@" >"$home/out.log" 2>&1 &
  pid=$!
  while :; do
    if [ "$paint" = - ] && grep -qsE "CONSOLE INFO (Corvanthel page|bare window) painted" "$home/out.log"; then
      paint=$(($(now_ms) - started))
    fi
    if [ "$ready" = - ] && grep -qsE "CONSOLE INFO (Corvanthel page ready|bare window painted)" "$home/out.log"; then
      ready=$(($(now_ms) - started))
    fi
    # The page may paint first after its ready line: both are waited for.
    if [ "$ready" != - ] && [ "$paint" != - ]; then
      break
    fi
    if ! kill -0 "$pid" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; then
      echo "no ready line from $1; log:" >&2
      tail -n 20 "$home/out.log" >&2
      kill -KILL "$pid" 2>/dev/null
      return 1
    fi
    sleep 0.01
  done
  sleep 1
  pss=$(tree_pss_kib "$pid")
  kill -TERM "$pid"
  wait "$pid" 2>/dev/null
  echo "$paint $ready $pss"
}

for run in $(seq 1 "$runs"); do
  launch "$work/bare_window" >"$work/one.txt" || exit 1
  awk '{print $2}' "$work/one.txt" >>"$work/bare.txt"
  awk '{print $3}' "$work/one.txt" >>"$work/bare-pss.txt"
  for index in "${!builds[@]}"; do
    launch "${builds[$index]}/bin/corvanthel" >"$work/one.txt" || exit 1
    awk '$1 != "-" {print $1}' "$work/one.txt" >>"$work/paint-$index.txt"
    awk '{print $2}' "$work/one.txt" >>"$work/ready-$index.txt"
    awk '{print $3}' "$work/one.txt" >>"$work/pss-$index.txt"
  done
done

bare=$(median <"$work/bare.txt")
bare_pss=$(median <"$work/bare-pss.txt")
printf '%-44s | %-10s | %-10s | %-10s | %-12s | %-10s | %-9s | %s\n' "median of $runs launches" "paint ms" "ready ms" "bare ms" "paint/bare" "ready/bare" "PSS MiB" "PSS/bare"
for index in "${!builds[@]}"; do
  touch "$work/paint-$index.txt"
  paint=$(median <"$work/paint-$index.txt")
  ready=$(median <"$work/ready-$index.txt")
  pss=$(median <"$work/pss-$index.txt")
  printf '%-44s | %-10s | %-10s | %-10s | %-12s | %-10s | %-9s | %s\n' "${builds[$index]}" "$paint" "$ready" "$bare" \
    "$(awk -v a="$paint" -v b="$bare" 'BEGIN {if (a == "-") print "-"; else printf "%.2fx", a / b}')" \
    "$(awk -v a="$ready" -v b="$bare" 'BEGIN {printf "%.2fx", a / b}')" \
    "$(awk -v a="$pss" 'BEGIN {printf "%.1f", a / 1024}')" "$(awk -v a="$pss" -v b="$bare_pss" 'BEGIN {printf "%.2fx", a / b}')"
done
echo "the bare window's PSS: $(awk -v a="$bare_pss" 'BEGIN {printf "%.1f", a / 1024}') MiB (program, web and network processes)"
echo "target: the page's first paint at most 1.1x the bare window's"
