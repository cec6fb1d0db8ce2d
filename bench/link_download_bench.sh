#!/bin/sh
# One link download job beside bare yt-dlp run with the job's own argument list, in one
# hyperfine run. The clip comes through the test server's throttled route, so that the bare
# run takes 5 to 10 s as on a real connection. Run on purpose, never in CI.
#
#   bench/link_download_bench.sh [BUILD_DIR]
#
# BUILD_DIR defaults to build/dev. Needs hyperfine, ffmpeg and yt-dlp. Target: the job within
# 1.05x of bare yt-dlp.
#
# A second hyperfine run: the browser sign-in check (`check_media_browser_cookies` for "chrome"
# with an empty profile folder, so yt-dlp stops before any request) beside bare yt-dlp with the
# check's own arguments. Target: within 1.5x, the fresh process's one "--help" probe included.
set -eu

build_dir=$(cd "${1:-build/dev}" && pwd)
invoke="$build_dir/bin/corvanthel-invoke"
server="$build_dir/bin/https_test_server"
for program in "$invoke" "$server"; do
  if [ ! -x "$program" ]; then
    echo "$program not found; build first." >&2
    exit 2
  fi
done
ytdlp=$(command -v yt-dlp)

work=$(mktemp -d "${TMPDIR:-/tmp}/link-download-bench-XXXXXX")
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
mkdir -p "$work/root" "$work/out" "$work/home" "$work/tools" "$work/data"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
export CORVANTHEL_ACTIVITY_DIR="$work/data"
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY all_proxy no_proxy NO_PROXY

# About 400 KB of video; at 64 KiB a second the download takes about six seconds.
ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=320x240:rate=25:duration=8 \
  -f lavfi -i sine=duration=8 -c:v libx264 -b:v 350k -pix_fmt yuv420p -c:a aac -shortest \
  "$work/root/clip.mp4"
echo "clip: $(stat -c %s "$work/root/clip.mp4") bytes"

"$server" --plain --slow-rate 65536 --root "$work/root" --log "$work/requests.log" \
  > "$work/port" &
server_pid=$!
while [ ! -s "$work/port" ]; do sleep 0.05; done
link="http://127.0.0.1:$(head -n 1 "$work/port")/slow/clip.mp4"

request=$(printf '{"request":{"tool_id":"media_download","inputs":[],"urls":["%s"],"output_dir":"%s","dry_run":false,"options":{"cookies_browser":"none"}}}' \
  "$link" "$work/out")

# The job's own argument list, caught once by a pass-through yt-dlp (the option probe left out).
cat > "$work/tools/yt-dlp" <<SCRIPT
#!/bin/sh
if [ "\$1" != "--help" ]; then
  : > "$work/args"
  for arg in "\$@"; do printf '%s\n' "\$arg" >> "$work/args"; done
fi
exec "$ytdlp" "\$@"
SCRIPT
chmod +x "$work/tools/yt-dlp"
CORVANTHEL_TOOLS_DIR="$work/tools" "$invoke" --wait-job start_job "$request" >/dev/null 2>&1
{
  printf 'cd %s && exec %s' "'$work/out'" "'$ytdlp'"
  sed "s/'/'\\\\''/g; s/^/ '/; s/\$/'/" "$work/args" | tr -d '\n'
  printf '\n'
} > "$work/bare.sh"
echo "bare yt-dlp: $(cat "$work/bare.sh")"

hyperfine --runs 5 --prepare "rm -rf '$work/out' && mkdir -p '$work/out'" \
  --command-name job "'$invoke' --wait-job start_job '$request' >/dev/null 2>&1" \
  --command-name bare-yt-dlp "sh '$work/bare.sh' >/dev/null 2>&1"

# The browser sign-in check against an empty Chrome profile, caught by the same pass-through.
mkdir -p "$work/home/.config/google-chrome"
check_args='{"cookiesBrowser":"chrome"}'
CORVANTHEL_TOOLS_DIR="$work/tools" "$invoke" check_media_browser_cookies "$check_args" >/dev/null 2>&1
{
  printf 'exec %s' "'$ytdlp'"
  sed "s/'/'\\\\''/g; s/^/ '/; s/\$/'/" "$work/args" | tr -d '\n'
  printf '\n'
} > "$work/bare-check.sh"
echo "bare check: $(cat "$work/bare-check.sh")"
hyperfine --runs 10 --warmup 1 --ignore-failure \
  --command-name sign-in-check "'$invoke' check_media_browser_cookies '$check_args' >/dev/null 2>&1" \
  --command-name bare-yt-dlp-check "sh '$work/bare-check.sh' >/dev/null 2>&1"
