#!/usr/bin/env bash
# The helper set-up of a first start, as the launcher leaves the environment: a fresh home (so a
# fresh data folder), the system PATH, none of the program's own variables, and every https fetch
# sent to a closed loopback port, so the build's download host cannot be reached. The set-up must
# answer ready with the helpers of this machine, and with ffmpeg taken off PATH name it and its
# package.
# usage: first_start_headless.sh CORVANTHEL-INVOKE
set -uo pipefail
invoke=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

# Runs the host command with a clean environment and PATH $1; prints its answer.
as_user() {
  local path=$1
  shift
  env -i HOME="$work/home" PATH="$path" https_proxy=http://127.0.0.1:9 \
    HTTPS_PROXY=http://127.0.0.1:9 "$invoke" "$@" 2>>"$work/stderr.log"
}

mkdir -p "$work/home"
answer=$(as_user /usr/bin:/bin ensure_helpers_ready '{}') || fail "ensure_helpers_ready did not run: $(cat "$work/stderr.log")"
[ "$answer" = '{"message":"","ok":true}' ] || [ "$answer" = '{"ok":true,"message":""}' ] ||
  fail "ensure_helpers_ready answered $answer"
verified=$(as_user /usr/bin:/bin verify_helpers_ready '{}') || fail "verify_helpers_ready did not run"
grep -q '"resolved":false' <<<"$verified" && fail "a helper is not found: $verified"
grep -q '"ok":true' <<<"$verified" || fail "verify_helpers_ready answered $verified"
[ ! -e "$work/home/.local/share/Corvanthel/downloaded-tools/linux/corvanthel-installed-versions.ini" ] ||
  fail "a set-up that downloaded nothing recorded installed helpers"

# PATH without ffmpeg.
mkdir -p "$work/bin"
for helper in ffprobe gs qpdf yt-dlp; do
  found=$(command -v "$helper") || fail "$helper is not installed (scripts/setup installs it)"
  ln -s "$found" "$work/bin/$helper"
done
answer=$(as_user "$work/bin" ensure_helpers_ready '{}') || fail "ensure_helpers_ready did not run"
wanted="ffmpeg was not found. Install the Debian package ffmpeg, then choose Try again."
grep -qF "\"message\":\"$wanted\"" <<<"$answer" || fail "without ffmpeg the set-up answered $answer"
grep -q '"ok":false' <<<"$answer" || fail "without ffmpeg the set-up answered $answer"
echo "first start: ready with this machine's helpers; without ffmpeg: $wanted"
