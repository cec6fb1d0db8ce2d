#!/bin/sh
# What "video_from_audio" costs beyond its ffmpeg run, over a generated 2-minute tone, in
# interleaved rounds (the order turns each round; each ratio is taken within one round, so a
# busy machine slows both sides of it alike; the figures are medians):
#   (a) two 1280x720 pictures with fades at the default 20 s (`corvanthel-invoke --wait-job
#       start_job`) beside the very ffmpeg argument list that job runs, caught once by a spy and
#       then run bare; target: within 1.02x;
#   (b) one 1280x720 cover beside the command a user would type,
#       `ffmpeg -loop 1 -framerate 30 -i cover.jpg -i tone.m4a -c:v libx264 -preset veryfast
#       -crf 20 -pix_fmt yuv420p -c:a aac -shortest out.mp4`; target: within 1.05x in time and
#       1.2x in ffmpeg's peak memory (printed below the table).
# The cpu columns count the user and system time of the job with all its helpers, the peak
# columns the largest resident set (MiB) of the run or any of its helpers. With --before,
# a second build (say, of the previous commit) runs both jobs in the same rounds, and same says
# whether its video has the very bytes of this build's.
# Then (c): ffmpeg's peak memory for a one-hour tone with two pictures at 20 s and a fade (about
# 180 inputs) beside the one-picture form, each run for its first 60 s of video only (every input
# is opened and its chain set up at the start). No target. Pin it with `taskset -c 0,1` for two
# cores. Run on purpose, never in CI.
#
#   bench/video_from_audio_bench.sh [--before OTHER_BUILD_DIR] [BUILD_DIR]
#
# BUILD_DIR defaults to build/dev; ROUNDS (default 5) sets the timed rounds. SIDES="typed cover"
# times (b) alone (and leaves out (c)).
set -eu

before_dir=
if [ "${1:-}" = --before ]; then
  before_dir=${2:?--before needs a build folder}
  shift 2
fi
build_dir=${1:-build/dev}
rounds=${ROUNDS:-5}
for dir in "$build_dir" $before_dir; do
  if [ ! -x "$dir/bin/corvanthel-invoke" ]; then
    echo "corvanthel-invoke not found in $dir/bin; build it first." >&2
    exit 2
  fi
done
invoke="$build_dir/bin/corvanthel-invoke"
ffmpeg=$(command -v ffmpeg)

work=$(mktemp -d "${TMPDIR:-/tmp}/video-from-audio-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/data" "$work/spy" "$work/out" "$work/before"
export CORVANTHEL_ACTIVITY_DIR="$work/data"

"$ffmpeg" -nostdin -v error -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=120" \
  -ac 2 -c:a aac "$work/tone.m4a"
"$ffmpeg" -nostdin -v error -f lavfi -i "testsrc2=size=1280x720" -frames:v 1 "$work/a.png"
"$ffmpeg" -nostdin -v error -f lavfi -i "smptebars=size=1280x720" -frames:v 1 "$work/b.jpg"
"$ffmpeg" -nostdin -v error -f lavfi -i "mandelbrot=size=1280x720" -frames:v 1 "$work/cover.jpg"

request() {
  printf '{"request":{"tool_id":"video_from_audio","inputs":["%s"],"visual_inputs":[%s],"urls":[],"output_dir":"%s","dry_run":false,"options":{"conflict_mode":"overwrite"%s}}}' \
    "$1" "$2" "$4" "$3"
}
pictures=$(request "$work/tone.m4a" "\"$work/a.png\",\"$work/b.jpg\"" ',"transition":"fade"' "$work/out")
cover=$(request "$work/tone.m4a" "\"$work/cover.jpg\"" '' "$work/out")
before_pictures=$(request "$work/tone.m4a" "\"$work/a.png\",\"$work/b.jpg\"" ',"transition":"fade"' "$work/before")
before_cover=$(request "$work/tone.m4a" "\"$work/cover.jpg\"" '' "$work/before")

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
case " ${SIDES:-pictures} " in *" pictures "*) catch "$work/pictures-args" "$pictures" ;; esac
catch "$work/cover-args" "$cover"

now_ms() { date +%s%3N; }
timed() { /usr/bin/time -f '%U %S %M' -o "$work/cpu" "$@"; }
cpu_ms() { awk '{ printf "%d\n", ($1 + $2) * 1000 }' "$work/cpu"; }
run_peak_kib() { awk '{ print $3 }' "$work/cpu"; }
column_mib() { column "$1" | awk '{ printf "%.1f\n", $1 / 1024 }'; }
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# ratios COLUMN_A COLUMN_B: the median of a / b, round by round, over $work/times.
ratios() { awk -v a="$1" -v b="$2" '$b > 0 { printf "%.3f\n", $a / $b }' "$work/times" | median; }
column() { cut -d' ' -f"$1" "$work/times" | median; }
same_bytes() { if cmp -s "$1" "$2"; then echo yes; else echo no; fi; }

# Columns of $work/times: wall ms of bare, pictures job, typed, cover job, before pictures,
# before cover, then cpu ms of each in that order, then peak KiB of each.
sides=${SIDES:-bare pictures typed cover}
if [ -n "$before_dir" ]; then
  case " $sides " in *" pictures "*) sides="$sides before_pictures" ;; esac
  case " $sides " in *" cover "*) sides="$sides before_cover" ;; esac
fi
: > "$work/times"
round=0
while [ "$round" -lt "$rounds" ]; do
  round=$((round + 1))
  # The sides in turn, starting one later each round.
  order=$(echo $sides | awk -v r="$round" '{ for (i = 0; i < NF; i++) printf "%s ", $((i + r) % NF + 1) }')
  for side in bare pictures typed cover before_pictures before_cover; do
    eval "${side}_ms=0 ${side}_cpu=0 ${side}_peak=0"
  done
  for side in $order; do
    rm -f "$work/out/"* "$work/before/"*
    start=$(now_ms)
    case $side in
      bare) timed xargs -0 -a "$work/pictures-args" "$ffmpeg" </dev/null >/dev/null 2>&1 ;;
      pictures) timed "$invoke" --wait-job start_job "$pictures" >/dev/null 2>&1 ;;
      typed) timed "$ffmpeg" -nostdin -v error -y -loop 1 -framerate 30 -i "$work/cover.jpg" \
               -i "$work/tone.m4a" -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p \
               -c:a aac -shortest "$work/out/typed.mp4" ;;
      cover) timed "$invoke" --wait-job start_job "$cover" >/dev/null 2>&1
             cp "$work/out/tone-from-audio.mp4" "$work/cover-out.mp4" ;;
      before_pictures) timed "$before_dir/bin/corvanthel-invoke" --wait-job start_job \
                         "$before_pictures" >/dev/null 2>&1 ;;
      before_cover) timed "$before_dir/bin/corvanthel-invoke" --wait-job start_job \
                      "$before_cover" >/dev/null 2>&1
                    cp "$work/before/tone-from-audio.mp4" "$work/before-cover-out.mp4" ;;
    esac
    eval "${side}_ms=$(( $(now_ms) - start )) ${side}_cpu=$(cpu_ms) ${side}_peak=$(run_peak_kib)"
  done
  echo "$bare_ms $pictures_ms $typed_ms $cover_ms $before_pictures_ms $before_cover_ms" \
    "$bare_cpu $pictures_cpu $typed_cpu $cover_cpu $before_pictures_cpu $before_cover_cpu" \
    "$bare_peak $pictures_peak $typed_peak $cover_peak $before_pictures_peak $before_cover_peak" \
    >> "$work/times"
done

ran() { case " $sides " in *" $1 "*) return 0 ;; esac; return 1; }
printf '| run | wall ms | ratio | cpu ms | cpu ratio | peak MiB | peak ratio |\n'
printf '|---|---|---|---|---|---|---|\n'
if ran pictures; then
  printf '| ffmpeg, the two-picture list bare | %s | | %s | | %s | |\n' "$(column 1)" "$(column 7)" \
    "$(column_mib 13)"
  printf '| (a) job, two pictures with fades | %s | %s | %s | %s | %s | %s |\n' "$(column 2)" \
    "$(ratios 2 1)" "$(column 8)" "$(ratios 8 7)" "$(column_mib 14)" "$(ratios 14 13)"
fi
if ran before_pictures; then
  printf '| (a) before, two pictures | %s | %s | %s | %s | %s | %s |\n' "$(column 5)" \
    "$(ratios 5 1)" "$(column 11)" "$(ratios 11 7)" "$(column_mib 17)" "$(ratios 17 13)"
fi
if ran cover; then
  printf '| ffmpeg as a user types it | %s | | %s | | %s | |\n' "$(column 3)" "$(column 9)" \
    "$(column_mib 15)"
  printf '| (b) job, one cover | %s | %s | %s | %s | %s | %s |\n' "$(column 4)" "$(ratios 4 3)" \
    "$(column 10)" "$(ratios 10 9)" "$(column_mib 16)" "$(ratios 16 15)"
fi
if ran before_cover; then
  printf '| (b) before, one cover | %s | %s | %s | %s | %s | %s |\n' "$(column 6)" \
    "$(ratios 6 3)" "$(column 12)" "$(ratios 12 9)" "$(column_mib 18)" "$(ratios 18 15)"
  echo "one cover, the same bytes as before: $(same_bytes "$work/cover-out.mp4" "$work/before-cover-out.mp4")"
fi
echo "ratio: over the bare list for (a), over the typed command for (b); medians of $rounds rounds; $(nproc) cores."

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
case " $sides " in *" pictures "*) ;; *) exit 0 ;; esac
"$ffmpeg" -nostdin -v error -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=3600" \
  -ac 2 -c:a aac "$work/hour.m4a"
record() {
  SPY_ARGS="$1" CORVANTHEL_TOOLS_DIR="$work/record" "$invoke" --wait-job start_job "$2" >/dev/null 2>&1
}
record "$work/hour-args" "$(request "$work/hour.m4a" "\"$work/a.png\",\"$work/b.jpg\"" ',"transition":"fade"' "$work/out")"
record "$work/hour-cover-args" "$(request "$work/hour.m4a" "\"$work/cover.jpg\"" ',"transition":"fade"' "$work/out")"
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
