#!/bin/sh
# What a media job costs beyond its ffmpeg run. Audio row: a 40-minute stereo FLAC tone
# converted to "music_mp3" by `corvanthel-invoke --wait-job start_job` (overwrite mode) beside the
# very ffmpeg argument list that job runs, caught once by a spy and then run bare. One hyperfine
# run per row; the target is a job within 1.02x of the bare run. A third row does the same
# for a video edit (resize, compress, fade-out), and ffmpeg's peak memory is shown for the
# fade-out placed by the clip's length and for the reversed form. Run on purpose, never in CI.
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

# Video row: a generated 1920x1080 clip with sound (testsrc2 and sine) to "mp4_balanced", the
# job beside its caught argument list run bare, in one hyperfine run. 30 s of picture take
# 10-30 s to convert here.
"$ffmpeg" -nostdin -v error -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=30" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=30" \
  -c:v libx264 -preset ultrafast -crf 18 -c:a aac -shortest "$work/clip.mp4"

video_request=$(printf '{"request":{"tool_id":"video_convert","inputs":["%s"],"visual_inputs":[],"urls":[],"preset":"mp4_balanced","dry_run":false,"options":{"conflict_mode":"overwrite"}}}' "$work/clip.mp4")
CORVANTHEL_TOOLS_DIR="$work/spy" "$invoke" --wait-job start_job "$video_request" >/dev/null 2>&1

hyperfine --warmup 1 --runs 3 --export-markdown "$work/video-result.md" \
  --command-name "corvanthel-invoke start_job (video)" "'$invoke' --wait-job start_job '$video_request'" \
  --command-name "ffmpeg, same arguments (video)" "$bare"
cat "$work/video-result.md"

# Edit Video Files: a generated 1280x720 clip with sound, resized to 854x480 (shrink), compressed
# small and faded out over its last 2 s, by the job (which measures the clip's length first)
# beside the edit run it makes, caught by the same spy and run bare.
"$ffmpeg" -nostdin -v error -f lavfi -i "testsrc2=size=1280x720:rate=30:duration=120" \
  -f lavfi -i "sine=frequency=440:duration=120" -shortest -c:v libx264 -preset ultrafast \
  -c:a aac "$work/edit-clip.mp4"
operations='[{\"kind\":\"resize\",\"width\":854,\"height\":480,\"fit\":\"shrink\"},{\"kind\":\"compress\",\"tier\":\"small\"},{\"kind\":\"fade\",\"fade_out_seconds\":2,\"also_fade_audio\":true}]'
edit_request=$(printf '{"request":{"tool_id":"video_edit","inputs":["%s"],"visual_inputs":[],"urls":[],"dry_run":false,"options":{"conflict_mode":"overwrite","operations":"%s"}}}' "$work/edit-clip.mp4" "$operations")
CORVANTHEL_TOOLS_DIR="$work/spy" "$invoke" --wait-job start_job "$edit_request" >/dev/null 2>&1
cp "$work/args" "$work/edit-args"
edit_bare="xargs -0 -a '$work/edit-args' '$ffmpeg' </dev/null"
hyperfine --warmup 1 --runs 3 --export-markdown "$work/edit-result.md" \
  --command-name "corvanthel-invoke start_job (video_edit)" "'$invoke' --wait-job start_job '$edit_request'" \
  --command-name "ffmpeg, same arguments" "$edit_bare"
cat "$work/edit-result.md"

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
