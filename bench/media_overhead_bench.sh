#!/bin/sh
# What a media job costs beyond its ffmpeg run. Each row times a job run by
# `corvanthel-invoke --wait-job start_job` (overwrite mode) beside the very ffmpeg argument list
# that job runs, caught once by a spy and then run bare:
#   audio  a 40-minute stereo FLAC tone to "music_mp3";
#   video  a generated 30 s 1920x1080 clip with sound to "mp4_balanced";
#   edit   a generated 120 s 1280x720 clip resized to 854x480, compressed small and faded out
#          over its last 2 s (the job reads the clip's length first).
# With --before, a second build (say, of the previous commit) is timed in the same rounds. Runs
# are interleaved (the order turns each round) and each ratio is taken within one round, so a
# busy machine slows both sides of it alike; the figures are medians. The cpu columns count the
# user and system time of the job with all its helpers; the peak columns the largest resident
# set (MiB) of the bare run and of the job or any of its helpers. The target is a job within
# 1.02x of the bare run. around: the job's wall time less that of its own longest ffmpeg run, which a
# busy machine slows far less than the run itself (each helper of a timed job runs under a
# small timing wrapper, a few ms). same: the job's output has the very bytes of the bare
# run's; under before, the earlier build's output has the very bytes of this build's.
# With --corpus DIR, the audio files of DIR are converted to "music_mp3" by each build as well,
# interleaved the same way, and the files made and passed over (with their reasons) compared.
# Then ffmpeg's peak memory for the fade-out placed by the clip's length and for the reversed
# form. Pin it with `taskset -c 0,1 bench/media_overhead_bench.sh ...` for two cores. Run on
# purpose, never in CI.
#
#   bench/media_overhead_bench.sh [--before OTHER_BUILD_DIR] [--corpus DIR] [BUILD_DIR]
#
# BUILD_DIR defaults to build/dev; ROUNDS (default 5) sets the timed rounds, ROWS (default
# "audio video edit") the rows.
set -eu

before_dir=
corpus=
while [ $# -gt 0 ]; do
  case $1 in
    --before) before_dir=${2:?--before needs a build folder}; shift 2 ;;
    --corpus) corpus=${2:?--corpus needs a folder}; shift 2 ;;
    *) break ;;
  esac
done
build_dir=${1:-build/dev}
rounds=${ROUNDS:-5}
rows=${ROWS:-audio video edit}
for dir in "$build_dir" $before_dir; do
  if [ ! -x "$dir/bin/corvanthel-invoke" ]; then
    echo "corvanthel-invoke not found in $dir/bin; build it first." >&2
    exit 2
  fi
done
ffmpeg=$(command -v ffmpeg)

work=$(mktemp -d "${TMPDIR:-/tmp}/media-overhead-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/data" "$work/spy"
export CORVANTHEL_ACTIVITY_DIR="$work/data"

# The spy: records the arguments (NUL-separated) into $SPY_ARGS, then runs the real ffmpeg. A
# run that writes to standard output (the read-through of a source that follows a conversion)
# is not recorded: the list kept is the one that makes the output.
cat > "$work/spy/ffmpeg" <<SPY
#!/bin/sh
for last in "\$@"; do :; done
if [ "\$last" != - ]; then
  for arg in "\$@"; do printf '%s\0' "\$arg"; done > "\$SPY_ARGS"
fi
exec "$ffmpeg" "\$@"
SPY
chmod 755 "$work/spy/ffmpeg"

# The timing wrappers: each ffmpeg and ffprobe run adds "NAME START_MS END_MS" to $TIMES_LOG.
mkdir -p "$work/timing"
for tool in ffmpeg ffprobe; do
  cat > "$work/timing/$tool" <<SPY
#!/bin/sh
start=\$(date +%s%3N)
"$(command -v "$tool")" "\$@"
status=\$?
echo "$tool \$start \$(date +%s%3N)" >> "\$TIMES_LOG"
exit \$status
SPY
  chmod 755 "$work/timing/$tool"
done
# timed_job BUILD_DIR REQUEST: one timed job; sets around_ms.
timed_job() {
  : > "$work/helpers"
  job_start=$(now_ms)
  TIMES_LOG="$work/helpers" CORVANTHEL_TOOLS_DIR="$work/timing" \
    timed "$1/bin/corvanthel-invoke" --wait-job start_job "$2" >/dev/null 2>&1
  around_ms=$(awk -v total=$(( $(now_ms) - job_start )) \
    '$1 == "ffmpeg" && $3 - $2 > main { main = $3 - $2 } END { print total - main }' "$work/helpers")
}

now_ms() { date +%s%3N; }
# timed CMD...: runs it with its user and system time (children included) and its peak memory
# (the largest resident set among it and its children) going to $work/cpu.
timed() { /usr/bin/time -f '%U %S %M' -o "$work/cpu" "$@"; }
cpu_ms() { awk '{ printf "%d\n", ($1 + $2) * 1000 }' "$work/cpu"; }
peak_kib() { awk '{ print $3 }' "$work/cpu"; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f\n", k / 1024 }'; }
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3f\n", a / b; else print "-" }'; }
# ratios COLUMN_A COLUMN_B: the median of a / b, round by round, over $work/times.
ratios() { awk -v a="$1" -v b="$2" '$b > 0 { printf "%.3f\n", $a / $b }' "$work/times" | median; }
same_bytes() { if cmp -s "$1" "$2"; then echo yes; else echo no; fi; }

# The output a job made: the last argument of the list it ran, without its partial prefix.
made_by_job() { tr '\0' '\n' < "$1" | tail -n 1 | sed 's|/\.corvanthel-partial-[0-9a-f]*-|/|'; }

job() { "$1/bin/corvanthel-invoke" --wait-job start_job "$2" >/dev/null 2>&1; }

line='%-6s %9s %9s %7s %8s %8s %7s %7s %5s %8s %8s %7s'
header="row bare_ms job_ms ratio bare_cpu job_cpu cpu_rt around same bare_mib job_mib peak_rt"
if [ -n "$before_dir" ]; then
  line="$line %9s %7s %8s %7s %7s %5s %8s %7s"
  header="$header before_ms ratio bef_cpu cpu_rt around same bef_mib peak_rt"
fi

# bench_row NAME REQUEST: catches the job's list, then times bare, job and before in turns.
bench_row() {
  name=$1
  request=$2
  case " $rows " in *" $name "*) ;; *) return 0 ;; esac
  SPY_ARGS="$work/$name-args" CORVANTHEL_TOOLS_DIR="$work/spy" "$build_dir/bin/corvanthel-invoke" \
    --wait-job start_job "$request" >/dev/null 2>&1
  made=$(made_by_job "$work/$name-args")
  cp "$made" "$work/$name-job-out"
  if [ -n "$before_dir" ]; then
    job "$before_dir" "$request"
    cp "$made" "$work/$name-before-out"
  fi
  bare_out=$(tr '\0' '\n' < "$work/$name-args" | tail -n 1)
  : > "$work/times"
  round=0
  while [ "$round" -lt "$rounds" ]; do
    round=$((round + 1))
    case $((round % 3)) in
      1) order="bare job before" ;;
      2) order="job before bare" ;;
      0) order="before bare job" ;;
    esac
    bare_ms=0 job_ms=0 before_ms=0 bare_cpu=0 job_cpu=0 before_cpu=0 job_around=0 before_around=0
    bare_peak=0 job_peak=0 before_peak=0
    for side in $order; do
      start=$(now_ms)
      case $side in
        bare)
          timed xargs -0 -a "$work/$name-args" "$ffmpeg" </dev/null >/dev/null 2>&1
          bare_ms=$(( $(now_ms) - start )); bare_cpu=$(cpu_ms); bare_peak=$(peak_kib)
          # Kept now: the job of a later turn writes the same file and takes it away.
          cp "$bare_out" "$work/$name-bare-out" 2>/dev/null || : ;;
        job)
          timed_job "$build_dir" "$request"
          job_ms=$(( $(now_ms) - start )); job_cpu=$(cpu_ms); job_peak=$(peak_kib)
          job_around=$around_ms ;;
        before)
          if [ -n "$before_dir" ]; then
            timed_job "$before_dir" "$request"
            before_ms=$(( $(now_ms) - start )); before_cpu=$(cpu_ms); before_peak=$(peak_kib)
            before_around=$around_ms
          fi ;;
      esac
    done
    echo "$bare_ms $job_ms $before_ms $bare_cpu $job_cpu $before_cpu $job_around" \
      "$before_around $bare_peak $job_peak $before_peak" >> "$work/times"
  done
  extra=
  if [ -n "$before_dir" ]; then
    extra="$(cut -d' ' -f3 "$work/times" | median) $(ratios 3 1)"
    extra="$extra $(cut -d' ' -f6 "$work/times" | median) $(ratios 6 4)"
    extra="$extra $(cut -d' ' -f8 "$work/times" | median)"
    extra="$extra $(same_bytes "$work/$name-before-out" "$work/$name-job-out")"
    extra="$extra $(mib "$(cut -d' ' -f11 "$work/times" | median)") $(ratios 11 9)"
  fi
  # shellcheck disable=SC2059,SC2086
  printf "$line\n" "$name" "$(cut -d' ' -f1 "$work/times" | median)" \
    "$(cut -d' ' -f2 "$work/times" | median)" "$(ratios 2 1)" \
    "$(cut -d' ' -f4 "$work/times" | median)" "$(cut -d' ' -f5 "$work/times" | median)" \
    "$(ratios 5 4)" "$(cut -d' ' -f7 "$work/times" | median)" \
    "$(same_bytes "$work/$name-job-out" "$work/$name-bare-out")" \
    "$(mib "$(cut -d' ' -f9 "$work/times" | median)")" \
    "$(mib "$(cut -d' ' -f10 "$work/times" | median)")" "$(ratios 10 9)" $extra
  rm -f "$bare_out" "$made" "$work/$name-bare-out"
}
"$ffmpeg" -nostdin -v error -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=2400" \
  -ac 2 "$work/tone.flac"
# 30 s of 1080p picture take 10-30 s to convert here.
"$ffmpeg" -nostdin -v error -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=30" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=30" \
  -c:v libx264 -preset ultrafast -crf 18 -c:a aac -shortest "$work/clip.mp4"
"$ffmpeg" -nostdin -v error -f lavfi -i "testsrc2=size=1280x720:rate=30:duration=120" \
  -f lavfi -i "sine=frequency=440:duration=120" -shortest -c:v libx264 -preset ultrafast \
  -c:a aac "$work/edit-clip.mp4"

# shellcheck disable=SC2059,SC2086
printf "$line\n" $header
bench_row audio "$(printf '{"request":{"tool_id":"audio_convert","inputs":["%s"],"visual_inputs":[],"urls":[],"preset":"music_mp3","dry_run":false,"options":{"conflict_mode":"overwrite"}}}' "$work/tone.flac")"
bench_row video "$(printf '{"request":{"tool_id":"video_convert","inputs":["%s"],"visual_inputs":[],"urls":[],"preset":"mp4_balanced","dry_run":false,"options":{"conflict_mode":"overwrite"}}}' "$work/clip.mp4")"
operations='[{\"kind\":\"resize\",\"width\":854,\"height\":480,\"fit\":\"shrink\"},{\"kind\":\"compress\",\"tier\":\"small\"},{\"kind\":\"fade\",\"fade_out_seconds\":2,\"also_fade_audio\":true}]'
bench_row edit "$(printf '{"request":{"tool_id":"video_edit","inputs":["%s"],"visual_inputs":[],"urls":[],"dry_run":false,"options":{"conflict_mode":"overwrite","operations":"%s"}}}' "$work/edit-clip.mp4" "$operations")"
echo "ratio, cpu_rt, peak_rt: the job's wall time, cpu time and peak memory over the bare run's;"
echo "around: ms of the job around its ffmpeg run; medians of $rounds interleaved rounds; times in"
echo "ms; $(nproc) cores."

# The corpus: every audio file of the folder to MP3, each build into its own folder.
if [ -n "$corpus" ]; then
  convert_corpus() {
    rm -rf "$work/corpus-$2"
    request=$(printf '{"request":{"tool_id":"audio_convert","inputs":["%s"],"visual_inputs":[],"urls":[],"preset":"music_mp3","dry_run":false,"output_dir":"%s","options":{"conflict_mode":"overwrite","destination_mode":"output_directory"}}}' "$corpus" "$work/corpus-$2")
    timed "$1/bin/corvanthel-invoke" --wait-job start_job "$request" > "$work/corpus-$2.json" \
      2>/dev/null || :
  }
  # What a run made and passed over, with the reasons, from its closing record.
  corpus_result() {
    python3 -c 'import json, re, sys
r = json.load(open(sys.argv[1]))["result"]
print(r["files_discovered"], "found,", r["output_count"], "made,", len(r["skipped_file_names"]), "passed over")
names = sorted(re.sub(r"\d{14}", "TIME", name) for name in r["file_names"])
print(names, list(zip(r["skipped_file_names"], r["skipped_file_reasons"])))' "$work/corpus-$1.json"
  }
  : > "$work/times"
  round=0
  while [ "$round" -lt "$rounds" ]; do
    round=$((round + 1))
    after_ms=0 before_ms=0 after_cpu=0 before_cpu=0
    order="after before"
    [ $((round % 2)) -eq 0 ] && order="before after"
    for side in $order; do
      start=$(now_ms)
      if [ "$side" = after ]; then
        convert_corpus "$build_dir" after
        after_ms=$(( $(now_ms) - start )); after_cpu=$(cpu_ms)
      elif [ -n "$before_dir" ]; then
        convert_corpus "$before_dir" before
        before_ms=$(( $(now_ms) - start )); before_cpu=$(cpu_ms)
      fi
    done
    echo "$after_ms $before_ms $after_cpu $before_cpu" >> "$work/times"
  done
  printf '\n| audio files of %s to MP3 | wall ms | cpu ms |\n|---|---|---|\n' "$corpus"
  printf '| this build | %s | %s |\n' "$(cut -d' ' -f1 "$work/times" | median)" \
    "$(cut -d' ' -f3 "$work/times" | median)"
  echo "this build: $(corpus_result after | sed -n 1p)"
  if [ -n "$before_dir" ]; then
    printf '| before | %s | %s |\n' "$(cut -d' ' -f2 "$work/times" | median)" \
      "$(cut -d' ' -f4 "$work/times" | median)"
    echo "before: $(corpus_result before | sed -n 1p)"
    if [ "$(corpus_result after | tail -n 1)" = "$(corpus_result before | tail -n 1)" ]; then
      echo "the same files made and passed over, for the same reasons"
    else
      echo "the builds made or passed over different files:"
      corpus_result after | tail -n 1
      corpus_result before | tail -n 1
    fi
  fi
fi

# ffmpeg's peak memory for the fade-out on a 20 s cut: placed by the length, and the reversed
# form used when no length can be found (every decoded frame held until the end).
"$ffmpeg" -nostdin -v error -i "$work/edit-clip.mp4" -t 20 -c copy "$work/cut.mp4"
peak_kib() {
  /usr/bin/time -f '%M' "$ffmpeg" -nostdin -v error -y -i "$work/cut.mp4" -vf "$1" -af "$2" \
    -c:v libx264 -crf 28 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 96k "$work/cut-out.mp4" \
    2>&1 >/dev/null | tail -n 1
}
scale="scale='min(854,iw)':'min(480,ih)':force_original_aspect_ratio=decrease,scale=trunc(iw/2)*2:trunc(ih/2)*2"
by_length=$(peak_kib "$scale,fade=t=out:st=18:d=2" "afade=t=out:st=18:d=2")
reversed=$(peak_kib "$scale,reverse,fade=t=in:st=0:d=2,reverse" "areverse,afade=t=in:st=0:d=2,areverse")
printf '\n| fade-out on a 20 s 1280x720 cut | ffmpeg peak memory |\n|---|---|\n'
printf '| placed by the length | %s KiB |\n| reversed (no length) | %s KiB |\n' "$by_length" "$reversed"
