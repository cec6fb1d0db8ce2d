#!/usr/bin/env bash
# Starts the real program on the current (Xvfb) display, waits for the page to answer its first
# command through the bridge, checks the window with the X tools, takes a screenshot and ends the
# program with SIGTERM.
# Then drags two files onto the window from a second window and waits for the page to get them.
# usage: window_smoke.sh PROGRAM SCREENSHOT.png VERSION DRAG_SOURCE
set -uo pipefail
program=$1
screenshot=$2
version=$3
drag_source=$4

work=$(mktemp -d)
pid=
source_pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid" 2>/dev/null
  fi
  if [ -n "$source_pid" ]; then
    kill -KILL "$source_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  echo "--- program stdout"; cat "$work/out.log" 2>/dev/null
  echo "--- program stderr"; cat "$work/err.log" 2>/dev/null
  exit 1
}

mkdir -p "$work/home" "$work/data" "$work/config" "$work/cache" "$work/share"
export HOME="$work/home" CORVANTHEL_ACTIVITY_DIR="$work/data" XDG_CONFIG_HOME="$work/config" \
  XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/share" G_MESSAGES_DEBUG=corvanthel \
  WEBKIT_DISABLE_COMPOSITING_MODE=1 LIBGL_ALWAYS_SOFTWARE=1 NO_AT_BRIDGE=1
unset WAYLAND_DISPLAY

"$program" >"$work/out.log" 2>"$work/err.log" &
pid=$!

# A child that has ended stays a zombie until waited for, and kill -0 still finds it.
is_running() {
  kill -0 "$pid" 2>/dev/null && ! grep -qs '^State:[[:space:]]*Z' "/proc/$pid/status"
}

# GLib writes the shell's debug lines to stdout, WebKit the page's console to stderr.
ready_line="CONSOLE INFO Corvanthel page ready: version $version"
logs_have() { grep -qsF -- "$1" "$work/out.log" "$work/err.log"; }
deadline=$((SECONDS + 30))
until logs_have "$ready_line"; do
  is_running || fail "the program ended before the page was ready"
  [ "$SECONDS" -lt "$deadline" ] || fail "the page did not report the version within 30 s"
  sleep 0.2
done
logs_have "command get_app_info answered" || fail "get_app_info was not answered by the bridge"
if logs_have "not found; fallback to index.html"; then
  fail "the page asked for a file the asset table does not hold"
fi

window=
deadline=$((SECONDS + 10))
while [ -z "$window" ] && [ "$SECONDS" -lt "$deadline" ]; do
  window=$(xdotool search --onlyvisible --name '^Corvanthel$' 2>/dev/null | head -n 1)
  [ -n "$window" ] || sleep 0.2
done
[ -n "$window" ] || fail "no visible window titled Corvanthel"

title=$(xdotool getwindowname "$window")
[ "$title" = "Corvanthel" ] || fail "window title is '$title'"
info=$(xwininfo -id "$window")
width=$(awk '/^ *Width:/ {print $2}' <<<"$info")
height=$(awk '/^ *Height:/ {print $2}' <<<"$info")
[ "$width" = 1440 ] && [ "$height" = 900 ] || fail "window size is ${width}x${height}, not 1440x900"
hints=$(xprop -id "$window" WM_NORMAL_HINTS)
grep -q "minimum size: 820 by 620" <<<"$hints" ||
  fail "the window does not ask for a minimum size of 820 x 620"


# A drop: press on the source window (at 1600,0), move over the page, release.
"$drag_source" 1600 0 "file://$work/My%20Report.pdf" "file://$work/b.mp3" >/dev/null 2>&1 &
source_pid=$!
for _ in $(seq 1 50); do
  xdotool search --onlyvisible --name '^drag source$' >/dev/null 2>&1 && break
  sleep 0.1
done
xdotool mousemove 1700 100 mousedown 1
sleep 0.3
for x in 1600 1400 1200 1000 800 600; do
  xdotool mousemove "$x" 300
  sleep 0.15
done
sleep 0.3
xdotool mouseup 1
drop_line="Corvanthel page received a drop: [\"$work/My Report.pdf\",\"$work/b.mp3\"]"
deadline=$((SECONDS + 10))
until logs_have "$drop_line"; do
  [ "$SECONDS" -lt "$deadline" ] || fail "the page did not receive the dropped paths"
  sleep 0.2
done
kill "$source_pid" 2>/dev/null
wait "$source_pid" 2>/dev/null
source_pid=

sleep 1
import -window root "$screenshot" || fail "the screenshot could not be taken"

kill -TERM "$pid"
( sleep 10; kill -KILL "$pid" 2>/dev/null ) >/dev/null 2>&1 &
watchdog=$!
wait "$pid"
status=$?
kill "$watchdog" 2>/dev/null
wait "$watchdog" 2>/dev/null
pid=
[ "$status" = 0 ] || fail "the program ended with status $status"
echo "window smoke: page answered get_app_info, window ${width}x${height} '$title', drop delivered, screenshot $screenshot"
