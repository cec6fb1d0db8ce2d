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
# CORVANTHEL_WINDOW_LAUNCHER=SCRIPT starts the program as a user does, through that script (the
# one `make run` uses) with a fresh home and data folder and none of the test-only variables;
# CORVANTHEL_WINDOW_ROADS="pdf audio link" then also converts a tone and downloads a clip from a
# loopback server, and CORVANTHEL_WINDOW_SHOTS=FOLDER keeps each road's result page there.
set -uo pipefail
program=$1
screenshot=$2
version=$3
drag_source=$4
invoke=$5
node=$6
rounds=${CORVANTHEL_WINDOW_ROUNDS:-1}
pss_log=${CORVANTHEL_WINDOW_PSS_LOG:-}
launcher=${CORVANTHEL_WINDOW_LAUNCHER:-}
roads=${CORVANTHEL_WINDOW_ROADS:-pdf}
shots=${CORVANTHEL_WINDOW_SHOTS:-}
here=$(cd "$(dirname "$0")" && pwd)

source "$here/window_kit.sh"
source "$here/process_tree_pss.sh"
fail_details() {
  echo "--- positions"; cat "$work/positions.json" 2>/dev/null
  echo "--- positions log"; tail -n 20 "$work/positions.log" 2>/dev/null
  echo "--- files in the home folder"; find "$work/home" -type f 2>/dev/null
}
mkdir -p "$work/home/files" "$work/logs"
pdf="$work/home/files/report.pdf"
output="$work/home/files/report-compressed.pdf"
audio="$work/home/files/tone.wav"
clip="$work/served/holiday.mp4"
# Only what the roads use: a one-page PDF, a 1 s tone, a 1 s clip at 160x120.
"$node" --input-type=module -e "
  const { makePdf, makeMedia } = await import(process.argv[1]);
  const roads = process.argv[5].split(/\s+/);
  makePdf(process.argv[2], { pages: 1 });
  if (roads.includes('audio')) makeMedia(process.argv[3], { kind: 'audio', seconds: 1 });
  if (roads.includes('link')) makeMedia(process.argv[4], { seconds: 1, width: 160, height: 120 });
" "$here/../e2e/kit.mjs" "$pdf" "$audio" "$clip" "$roads" || fail "the PDF and the media could not be made"

# The clip of the link road, served on loopback until the journey ends.
link_server_pid=
link=
if [[ " $roads " == *" link "* ]]; then
  "$node" -e '
    const fs = require("fs");
    const body = fs.readFileSync(process.argv[1]);
    const server = require("http").createServer((request, response) => {
      if (request.url !== "/clips/holiday.mp4") { response.writeHead(404).end(); return; }
      response.writeHead(200, { "Content-Type": "video/mp4", "Content-Length": body.length });
      response.end(request.method === "HEAD" ? undefined : body);
    });
    server.listen(0, "127.0.0.1", () => fs.writeFileSync(process.argv[2], String(server.address().port)));
  ' "$clip" "$work/link-port" &
  link_server_pid=$!
  trap '[ -z "$link_server_pid" ] || kill "$link_server_pid" 2>/dev/null; window_cleanup' EXIT
  deadline=$((SECONDS + hang_limit))
  until [ -s "$work/link-port" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the clip server did not start within $hang_limit s"
    sleep 0.1
  done
  link="http://127.0.0.1:$(cat "$work/link-port")/clips/holiday.mp4"
fi

# The positions, from headless Chromium at the window's inner size.
"$node" "$here/window_positions.mjs" --invoke "$invoke" --pdf "$pdf" --audio "$audio" --link "$link" \
  --roads "$roads" --out "$work/positions.json" --logs "$work/logs" >"$work/positions.log" 2>&1 ||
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
# No host outside the machine: any fetch of an https address meets a closed port.
export https_proxy=http://127.0.0.1:9 HTTPS_PROXY=http://127.0.0.1:9 no_proxy= NO_PROXY=
unset LOCALAPPDATA
if [ -n "$launcher" ]; then
  # As a user starts it: the data folder is the fresh one under XDG_DATA_HOME and the helpers
  # are the machine's own.
  unset CORVANTHEL_ACTIVITY_DIR CORVANTHEL_SKIP_TOOLS_DOWNLOAD CORVANTHEL_TOOLS_DIR \
    CORVANTHEL_FORCE_BUNDLED_TOOLS
  mkdir -p "$work/home/Desktop"
  bash "$launcher" >"$work/out.log" 2>"$work/err.log" &
  pid=$!
else
  export CORVANTHEL_SKIP_TOOLS_DOWNLOAD=1
  start_program
fi
answers() { grep -csF -- "command $1 answered" "$work/out.log"; }
wait_for_page_ready
find_window
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$WIDTH" = 1440 ] && [ "$HEIGHT" = 900 ] || fail "window size is ${WIDTH}x${HEIGHT}, not 1440x900"
origin_x=$X
origin_y=$Y

drop_file() {
  drag_onto $(($1 + origin_x)) $(($2 + origin_y)) "file://$3"
  wait_for_log "Corvanthel page received a drop: [\"$3\"]" "$hang_limit" \
    "the page did not receive the dropped $3 within $hang_limit s"
  end_drag
}

# Waits at most $hang_limit s for a file of more than 0 bytes matching the pattern.
wait_for_file() {
  local deadline=$((SECONDS + hang_limit)) found
  while :; do
    for found in $1; do
      [ -s "$found" ] && return
    done
    [ "$SECONDS" -lt "$deadline" ] || fail "no $1 within $hang_limit s"
    sleep 0.2
  done
}

for round in $(seq 1 "$rounds"); do
  rm -f "$output" "$work/home/files/"tone-converted.* "$work/home/"*/holiday*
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
    deadline=$((SECONDS + hang_limit))
    until [ $(($(answers "$command") - base[$command])) -ge "$count" ]; do
      is_running || fail "the program ended during the step $name"
      [ "$SECONDS" -lt "$deadline" ] || fail "step $name: no answer $count of $command within $hang_limit s"
      sleep 0.1
    done
    wait_until_quiet
    if [ "$name" = again ] && [ "$round" = 1 ]; then
      import -window "$window" "$screenshot" || fail "the screenshot could not be taken"
    fi
    if [ -n "$shots" ] && [ "$round" = 1 ] && [[ "$name" == *again ]]; then
      shot=${name%again}
      import -window "$window" "$shots/${shot:-pdf-}result.png" || fail "the screenshot of $name could not be taken"
    fi
    case "$name" in
      drop) drop_file "$x" "$y" "$pdf" ;;
      audio-drop) drop_file "$x" "$y" "$audio" ;;
      link-search)
        xdotool mousemove --window "$window" "$x" "$y" click 1
        xdotool type --delay 120 "Download From URLs"
        ;;
      link-type)
        xdotool mousemove --window "$window" "$x" "$y" click 1
        xdotool type --delay 120 "$link"
        ;;
      *) xdotool mousemove --window "$window" "$x" "$y" click 1 ;;
    esac
    case "$name" in
      start) wait_for_file "$output" ;;
      audio-start) wait_for_file "$work/home/files/tone-converted.*" ;;
      link-start) wait_for_file "$work/home/*/holiday*" ;;
    esac
  done <<<"$steps"
  [ -z "$pss_log" ] || echo "$round $(tree_pss_kib "$pid")" >>"$pss_log"
done

colours=$(convert "$screenshot" -format %k info:) || fail "the screenshot cannot be read"
[ "$colours" -gt 64 ] || fail "the screenshot has only $colours colours"
size=$(identify -format %wx%h "$screenshot")
[ "$size" = 1440x900 ] || fail "the screenshot is $size"

stop_program
echo "window journey: $rounds round(s), $output written, screenshot $screenshot ($colours colours)"
