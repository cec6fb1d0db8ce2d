#!/bin/sh
# What "video_merge" costs beyond its ffmpeg run, on four generated 60 s 1280x720 clips with
# sound. One hyperfine run with two comparisons:
#   - the fast combine (`corvanthel-invoke --wait-job start_job`) beside plain
#     `ffmpeg -f concat -safe 0 -i LIST -c copy -movflags +faststart OUT.mp4`; target: at most the
#     plain run plus 0.1 s per clip (the job probes each clip once);
#   - the standard combine with a fade at every join beside the very ffmpeg argument list that job
#     runs, caught once by a spy and then run bare; target: within 1.02x.
# Run on purpose, never in CI.
#
#   bench/video_merge_bench.sh [BUILD_DIR] [RUNS]
set -eu

build_dir=${1:-build/dev}
runs=${2:-3}
invoke="$build_dir/bin/corvanthel-invoke"
if [ ! -x "$invoke" ]; then
  echo "corvanthel-invoke not found in $build_dir/bin; build it first." >&2
  exit 2
fi
ffmpeg=$(command -v ffmpeg)

work=$(mktemp -d "${TMPDIR:-/tmp}/video-merge-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/data" "$work/spy" "$work/out"
export CORVANTHEL_ACTIVITY_DIR="$work/data"

inputs=""
list="$work/list.txt"
: > "$list"
for n in 1 2 3 4; do
  "$ffmpeg" -nostdin -v error -f lavfi -i "testsrc2=size=1280x720:rate=30:duration=60" \
    -f lavfi -i "sine=frequency=$((200 * n)):sample_rate=48000:duration=60" -ac 2 \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac "$work/clip$n.mp4"
  inputs="$inputs${inputs:+,}\"$work/clip$n.mp4\""
  printf "file '%s'\n" "$work/clip$n.mp4" >> "$list"
done

request() {
  printf '{"request":{"tool_id":"video_merge","inputs":[%s],"visual_inputs":[],"urls":[],"output":"%s","dry_run":false,"options":{%s}}}' \
    "$inputs" "$work/out/$1" "$2"
}
fast=$(request fast.mp4 '')
standard=$(request standard.mp4 '"gap_transitions":"fade,fade,fade","gap_durations":"0.5,0.5,0.5"')

# The spy: records the arguments (NUL-separated), then runs the real ffmpeg.
cat > "$work/spy/ffmpeg" <<SPY
#!/bin/sh
for arg in "\$@"; do printf '%s\0' "\$arg"; done > "$work/args"
exec "$ffmpeg" "\$@"
SPY
chmod 755 "$work/spy/ffmpeg"
CORVANTHEL_TOOLS_DIR="$work/spy" "$invoke" --wait-job start_job "$standard" >/dev/null 2>&1
rm -f "$work/out/"*

bare="xargs -0 -a '$work/args' '$ffmpeg' </dev/null"
plain="'$ffmpeg' -nostdin -v error -y -f concat -safe 0 -i '$list' -c copy -movflags +faststart '$work/out/plain.mp4'"
hyperfine --warmup 1 --runs "$runs" --prepare "rm -f '$work/out/'*" \
  --export-markdown "$work/result.md" \
  --command-name "fast combine job" "'$invoke' --wait-job start_job '$fast'" \
  --command-name "plain concat copy" "$plain" \
  --command-name "standard combine job, fades" "'$invoke' --wait-job start_job '$standard'" \
  --command-name "ffmpeg, same arguments" "$bare"
cat "$work/result.md"
