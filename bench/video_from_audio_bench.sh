#!/bin/sh
# What "video_from_audio" costs beyond its ffmpeg run, over a generated 2-minute tone. One
# hyperfine run with two comparisons:
#   (a) two 1280x720 pictures with fades at the default 20 s (`corvanthel-invoke --wait-job
#       start_job`) beside the very ffmpeg argument list that job runs, caught once by a spy and
#       then run bare; target: within 1.02x;
#   (b) one 1280x720 cover beside the command a user would type,
#       `ffmpeg -loop 1 -framerate 30 -i cover.jpg -i tone.m4a -c:v libx264 -preset veryfast
#       -crf 20 -pix_fmt yuv420p -c:a aac -shortest out.mp4`; target: within 1.1x in time and
#       1.2x in ffmpeg's peak memory (printed below the table).
# Then (c): ffmpeg's peak memory for a one-hour tone with two pictures at 20 s and a fade (about
# 180 inputs) beside the one-picture form, each run for its first 60 s of video only (every input
# is opened and its chain set up at the start). No target. Run on purpose, never in CI.
#
#   bench/video_from_audio_bench.sh [BUILD_DIR] [RUNS]
set -eu

build_dir=${1:-build/dev}
runs=${2:-3}
invoke="$build_dir/bin/corvanthel-invoke"
if [ ! -x "$invoke" ]; then
  echo "corvanthel-invoke not found in $build_dir/bin; build it first." >&2
  exit 2
fi
ffmpeg=$(command -v ffmpeg)

work=$(mktemp -d "${TMPDIR:-/tmp}/video-from-audio-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/data" "$work/spy" "$work/out"
export CORVANTHEL_ACTIVITY_DIR="$work/data"

"$ffmpeg" -nostdin -v error -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=120" \
  -ac 2 -c:a aac "$work/tone.m4a"
"$ffmpeg" -nostdin -v error -f lavfi -i "testsrc2=size=1280x720" -frames:v 1 "$work/a.png"
"$ffmpeg" -nostdin -v error -f lavfi -i "smptebars=size=1280x720" -frames:v 1 "$work/b.jpg"
"$ffmpeg" -nostdin -v error -f lavfi -i "mandelbrot=size=1280x720" -frames:v 1 "$work/cover.jpg"

request() {
  printf '{"request":{"tool_id":"video_from_audio","inputs":["%s"],"visual_inputs":[%s],"urls":[],"output_dir":"%s","dry_run":false,"options":{"conflict_mode":"overwrite"%s}}}' \
    "$1" "$2" "$work/out" "$3"
}
pictures=$(request "$work/tone.m4a" "\"$work/a.png\",\"$work/b.jpg\"" ',"transition":"fade"')
cover=$(request "$work/tone.m4a" "\"$work/cover.jpg\"" '')

# The spy: records the arguments (NUL-separated) into the file SPY_ARGS names, with a graph
# script copied beside it (the job removes its own after the run), then runs the real ffmpeg.
cat > "$work/spy/ffmpeg" <<SPY
#!/bin/sh
next=
for arg in "\$@"; do
  if [ "\$next" = script ]; then cp "\$arg" "\$SPY_ARGS.graph"; arg="\$SPY_ARGS.graph"; fi
  next=
  [ "\$arg" = -filter_complex_script ] && next=script
  printf '%s\0' "\$arg"
done > "\$SPY_ARGS"
exec "$ffmpeg" "\$@"
SPY
chmod 755 "$work/spy/ffmpeg"
# A spy that only records, for lists too long to run whole.
mkdir -p "$work/record"
grep -v '^exec ' "$work/spy/ffmpeg" > "$work/record/ffmpeg"
chmod 755 "$work/record/ffmpeg"
catch() {
  SPY_ARGS="$1" CORVANTHEL_TOOLS_DIR="$work/spy" "$invoke" --wait-job start_job "$2" >/dev/null 2>&1
}
catch "$work/pictures-args" "$pictures"
catch "$work/cover-args" "$cover"
rm -f "$work/out/"*

bare="xargs -0 -a '$work/pictures-args' '$ffmpeg' </dev/null"
typed="'$ffmpeg' -nostdin -v error -y -loop 1 -framerate 30 -i '$work/cover.jpg' -i '$work/tone.m4a' -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p -c:a aac -shortest '$work/out/typed.mp4'"
hyperfine --warmup 1 --runs "$runs" --prepare "rm -f '$work/out/'*" \
  --export-markdown "$work/result.md" \
  --command-name "job, two pictures with fades" "'$invoke' --wait-job start_job '$pictures'" \
  --command-name "ffmpeg, same arguments" "$bare" \
  --command-name "job, one cover" "'$invoke' --wait-job start_job '$cover'" \
  --command-name "ffmpeg as a user types it" "$typed"
cat "$work/result.md"

# Peak memory (KiB) of ffmpeg running a NUL-separated argument list.
peak_kib() {
  if /usr/bin/time -o "$work/peak" -f '%M' xargs -0 -a "$1" "$ffmpeg" </dev/null >/dev/null \
    2>"$work/peak-errors"; then
    echo "$(cat "$work/peak") KiB"
  else
    echo "failed: $(tail -n 2 "$work/peak-errors" | tr '\n' ' ')"
  fi
}
for arg in -v error -y -loop 1 -framerate 30 -i "$work/cover.jpg" -i "$work/tone.m4a" \
  -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p -c:a aac -shortest "$work/out/typed.mp4"; do
  printf '%s\0' "$arg"
done > "$work/typed-args"
printf '\n| one cover over 2 min | ffmpeg peak memory |\n|---|---|\n'
printf '| job | %s |\n| as a user types it | %s |\n' \
  "$(peak_kib "$work/cover-args")" "$(peak_kib "$work/typed-args")"

# (c) One hour, many segments against one picture: the caught lists with "-frames:v 1800"
# before the output.
"$ffmpeg" -nostdin -v error -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=3600" \
  -ac 2 -c:a aac "$work/hour.m4a"
record() {
  SPY_ARGS="$1" CORVANTHEL_TOOLS_DIR="$work/record" "$invoke" --wait-job start_job "$2" >/dev/null 2>&1
}
record "$work/hour-args" "$(request "$work/hour.m4a" "\"$work/a.png\",\"$work/b.jpg\"" ',"transition":"fade"')"
record "$work/hour-cover-args" "$(request "$work/hour.m4a" "\"$work/cover.jpg\"" ',"transition":"fade"')"
first_minute() {
  head -z -n -1 "$1"
  printf '%s\0' -frames:v 1800
  tail -z -n 1 "$1"
}
first_minute "$work/hour-args" > "$work/hour-args-60"
first_minute "$work/hour-cover-args" > "$work/hour-cover-args-60"
inputs=$(tr '\0' '\n' < "$work/hour-args" | grep -c '^-i$')
printf '\n| one hour, 20 s pictures with fades | inputs | ffmpeg peak memory |\n|---|---|---|\n'
printf '| two pictures | %s | %s |\n' "$inputs" "$(peak_kib "$work/hour-args-60")"
printf '| one picture | %s | %s |\n' "$(tr '\0' '\n' < "$work/hour-cover-args" | grep -c '^-i$')" \
  "$(peak_kib "$work/hour-cover-args-60")"
