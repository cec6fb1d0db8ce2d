#!/usr/bin/env bash
# One real road through the real window: open "Make PDFs Smaller", drop a generated PDF, two
# "Next Step" and "Make files smaller", wait for the "-compressed" file beside it, take a
# screenshot of the success page, check it is not blank, end with SIGTERM.
# The click positions come from window_positions.mjs: the same steps on the same PDF in headless
# Chromium at the window's inner size. Before each click the script waits for the bridge's
# answer to the command the step waits on; a step without a position fails the journey.
# usage: window_journey.sh PROGRAM SCREENSHOT.png VERSION DRAG_SOURCE INVOKE NODE
# Each road ends with "Compress more files"; CORVANTHEL_WINDOW_ROUNDS=N runs it N times in the
# one window, and CORVANTHEL_WINDOW_PSS_LOG=FILE appends "ROUND PSS_KB" after each.
set -uo pipefail
program=$1
screenshot=$2
version=$3
drag_source=$4
invoke=$5
node=$6
rounds=${CORVANTHEL_WINDOW_ROUNDS:-1}
pss_log=${CORVANTHEL_WINDOW_PSS_LOG:-}
here=$(cd "$(dirname "$0")" && pwd)

source "$here/window_kit.sh"
fail_details() {
  echo "--- positions"; cat "$work/positions.json" 2>/dev/null
  echo "--- positions log"; tail -n 20 "$work/positions.log" 2>/dev/null
}
mkdir -p "$work/home/files" "$work/logs"
pdf="$work/home/files/report.pdf"
output="$work/home/files/report-compressed.pdf"
"$node" --input-type=module -e "
  const { makePdf } = await import(process.argv[1]);
  makePdf(process.argv[2], { pages: 2 });
" "$here/../e2e/kit.mjs" "$pdf" || fail "the PDF could not be made"

# The positions, from headless Chromium at the window's inner size.
"$node" "$here/window_positions.mjs" --invoke "$invoke" --pdf "$pdf" --out "$work/positions.json" \
  --logs "$work/logs" >"$work/positions.log" 2>&1 ||
  fail "the positions could not be recorded: $(tail -n 5 "$work/positions.log")"

# name x y command count at-start, one step a line.
steps=$("$node" -e '
  const { steps } = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  for (const s of steps) console.log([s.name, s.x, s.y, s.waitsOn.command, s.waitsOn.count, s.waitsOn.atStart].join(" "));
' "$work/positions.json") || fail "the positions file cannot be read"
for wanted in open-tool drop next-input next-options start again; do
  grep -q "^$wanted [0-9]* [0-9]* [a-z_]* [0-9]* [0-9]*$" <<<"$steps" || fail "no position for the step $wanted"
done

use_window_sandbox
# No host outside the machine: the helper download is skipped and any fetch meets a closed port.
export CORVANTHEL_SKIP_TOOLS_DOWNLOAD=1 https_proxy=http://127.0.0.1:9 HTTPS_PROXY=http://127.0.0.1:9 no_proxy= NO_PROXY=
unset LOCALAPPDATA
start_program
answers() { grep -csF -- "command $1 answered" "$work/out.log"; }
wait_for_page_ready
find_window
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$WIDTH" = 1440 ] && [ "$HEIGHT" = 900 ] || fail "window size is ${WIDTH}x${HEIGHT}, not 1440x900"
origin_x=$X
origin_y=$Y

# The window's processes (the program and WebKit's children) and their PSS in kB.
window_pss() {
  local all=$pid queue=$pid next children total=0 one
  while [ -n "$queue" ]; do
    next=
    for parent in $queue; do
      children=$(cat /proc/"$parent"/task/*/children 2>/dev/null)
      next="$next $children"
    done
    queue=$(echo $next)
    all="$all $queue"
  done
  for one in $all; do
    total=$((total + $(awk '/^Pss:/ {sum += $2} END {print sum + 0}' "/proc/$one/smaps_rollup" 2>/dev/null || echo 0)))
  done
  echo "$total"
}

drop_file() {
  drag_onto $(($1 + origin_x)) $(($2 + origin_y)) "file://$pdf"
  wait_for_log "Corvanthel page received a drop: [\"$pdf\"]" 10 "the page did not receive the dropped PDF"
  end_drag
}

# Until the shell has logged nothing new for 0.7 s: a render replacing a control between press
# and release would lose the click.
wait_until_quiet() {
  local lines last=-1 deadline=$((SECONDS + 20))
  while [ "$SECONDS" -lt "$deadline" ]; do
    lines=$(wc -l <"$work/out.log")
    [ "$lines" = "$last" ] && return
    last=$lines
    sleep 0.7
  done
}

for round in $(seq 1 "$rounds"); do
  rm -f "$output"
  # The first road counts answers from the start as the recording did; a later one counts the
  # answers that came after the recording's road began.
  declare -A base=()
  while read -r name x y command count at_start; do
    if [ -z "${base[$command]+set}" ]; then
      base[$command]=0
      [ "$round" = 1 ] || base[$command]=$(($(answers "$command") - at_start))
    fi
  done <<<"$steps"
  while read -r name x y command count at_start; do
    deadline=$((SECONDS + 60))
    until [ $(($(answers "$command") - base[$command])) -ge "$count" ]; do
      is_running || fail "the program ended during the step $name"
      [ "$SECONDS" -lt "$deadline" ] || fail "step $name: no answer $count of $command"
      sleep 0.1
    done
    wait_until_quiet
    if [ "$name" = again ] && [ "$round" = 1 ]; then
      import -window "$window" "$screenshot" || fail "the screenshot could not be taken"
    fi
    if [ "$name" = drop ]; then
      drop_file "$x" "$y"
    else
      xdotool mousemove --window "$window" "$x" "$y" click 1
    fi
    if [ "$name" = start ]; then
      deadline=$((SECONDS + 60))
      until [ -s "$output" ]; do
        [ "$SECONDS" -lt "$deadline" ] || fail "no $output within 60 s"
        sleep 0.2
      done
    fi
  done <<<"$steps"
  [ -z "$pss_log" ] || echo "$round $(window_pss)" >>"$pss_log"
done

colours=$(convert "$screenshot" -format %k info:) || fail "the screenshot cannot be read"
[ "$colours" -gt 64 ] || fail "the screenshot has only $colours colours"
size=$(identify -format %wx%h "$screenshot")
[ "$size" = 1440x900 ] || fail "the screenshot is $size"

stop_program
echo "window journey: $rounds round(s), $output written, screenshot $screenshot ($colours colours)"
