#!/usr/bin/env bash
# Starts the real program on the current (Xvfb) display, waits for the page to answer its first
# command through the bridge, checks the window with the X tools, takes a screenshot and ends the
# program with SIGTERM.
# A second start raises that window and ends.
# Then drags two files onto the window from a second window and waits for the page to get them,
# and opens a tool, whose code the window then fetches.
# usage: window_smoke.sh PROGRAM SCREENSHOT.png VERSION DRAG_SOURCE
set -uo pipefail
program=$1
screenshot=$2
version=$3
drag_source=$4

source "$(dirname "$0")/window_kit.sh"
use_window_sandbox
start_program
wait_for_page_ready
logs_have "command get_app_info answered" || fail "get_app_info was not answered by the bridge"
if logs_have "not found; fallback to index.html"; then
  fail "the page asked for a file the asset table does not hold"
fi

find_window

title=$(xdotool getwindowname "$window")
[ "$title" = "Corvanthel" ] || fail "window title is '$title'"
info=$(xwininfo -id "$window")
width=$(awk '/^ *Width:/ {print $2}' <<<"$info")
height=$(awk '/^ *Height:/ {print $2}' <<<"$info")
[ "$width" = 1440 ] && [ "$height" = 900 ] || fail "window size is ${width}x${height}, not 1440x900"
hints=$(xprop -id "$window" WM_NORMAL_HINTS)
grep -q "minimum size: 820 by 620" <<<"$hints" ||
  fail "the window does not ask for a minimum size of 820 x 620"

# A second start in the same session raises this window and ends; no second window appears.
"$program" >"$work/second-out.log" 2>"$work/second-err.log" &
second_pid=$!
( sleep "$hang_limit"; kill -KILL "$second_pid" 2>/dev/null ) >/dev/null 2>&1 &
second_watchdog=$!
wait "$second_pid"
second_status=$?
kill "$second_watchdog" 2>/dev/null
wait "$second_watchdog" 2>/dev/null
fail_details() {
  echo "--- second start's stdout"; cat "$work/second-out.log"
  echo "--- second start's stderr"; cat "$work/second-err.log"
}
[ "$second_status" = 0 ] ||
  fail "a second start ended with status $second_status (137: it ran on for $hang_limit s)"
is_running || fail "the window ended when a second start was made"
wait_for_log "a second start raised the window" "$hang_limit" \
  "the window was not raised by the second start within $hang_limit s"
windows=$(xdotool search --onlyvisible --name '^Corvanthel$' 2>/dev/null | wc -l)
[ "$windows" = 1 ] || fail "$windows windows titled Corvanthel after a second start"
unset -f fail_details

# A drop: press on the source window, move over the page, release.
drag_onto 600 300 "file://$work/My%20Report.pdf" "file://$work/b.mp3"
wait_for_log "Corvanthel page received a drop: [\"$work/My Report.pdf\",\"$work/b.mp3\"]" "$hang_limit" \
  "the page did not receive the dropped paths within $hang_limit s"
end_drag

wait_until_quiet
import -window root "$screenshot" || fail "the screenshot could not be taken"

# A tool's own code is a chunk of the page, fetched from the asset table when the tool is opened.
xdotool mousemove --window "$window" 150 300 click 1
wait_for_log "served /assets/panel-" "$hang_limit" "opening a tool did not fetch its code within $hang_limit s"
if logs_have "not found; fallback to index.html"; then
  fail "the opened tool asked for a file the asset table does not hold"
fi

stop_program
echo "window smoke: page answered get_app_info, window ${width}x${height} '$title', a second start raised it, drop delivered, tool code served, screenshot $screenshot"
