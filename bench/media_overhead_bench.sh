#!/bin/sh
# What a media job costs beyond its ffmpeg run: a 40-minute stereo FLAC tone converted to
# "music_mp3" by `corvanthel-invoke --wait-job start_job` (overwrite mode) beside the very ffmpeg
# argument list that job runs, caught once by a spy and then run bare. One hyperfine run; the
# target is a job within 1.02x of the bare run. Run on purpose, never in CI.
#
#   bench/media_overhead_bench.sh [BUILD_DIR]
set -eu

build_dir=${1:-build/dev}
invoke="$build_dir/bin/corvanthel-invoke"
if [ ! -x "$invoke" ]; then
  echo "corvanthel-invoke not found in $build_dir/bin; build it first." >&2
  exit 2
fi
ffmpeg=$(command -v ffmpeg)

work=$(mktemp -d "${TMPDIR:-/tmp}/media-overhead-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/data" "$work/spy"
export CORVANTHEL_ACTIVITY_DIR="$work/data"

"$ffmpeg" -nostdin -v error -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=2400" \
  -ac 2 "$work/tone.flac"

request=$(printf '{"request":{"tool_id":"audio_convert","inputs":["%s"],"visual_inputs":[],"urls":[],"preset":"music_mp3","dry_run":false,"options":{"conflict_mode":"overwrite"}}}' "$work/tone.flac")

# The spy: records the arguments (NUL-separated), then runs the real ffmpeg.
cat > "$work/spy/ffmpeg" <<SPY
#!/bin/sh
for arg in "\$@"; do printf '%s\0' "\$arg"; done > "$work/args"
exec "$ffmpeg" "\$@"
SPY
chmod 755 "$work/spy/ffmpeg"
CORVANTHEL_TOOLS_DIR="$work/spy" "$invoke" --wait-job start_job "$request" >/dev/null 2>&1

# The caught list, replayed bare through xargs.
bare="xargs -0 -a '$work/args' '$ffmpeg' </dev/null"
hyperfine --warmup 1 --runs 3 --export-markdown "$work/result.md" \
  --command-name "corvanthel-invoke start_job" "'$invoke' --wait-job start_job '$request'" \
  --command-name "ffmpeg, same arguments" "$bare"
cat "$work/result.md"
