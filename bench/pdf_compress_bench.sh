#!/bin/sh
# Make PDFs smaller (preset medium) beside a plain Ghostscript /ebook run on the same PDFs:
# output bytes and wall time for each, one line per file. Run on purpose, never in CI.
#
#   bench/pdf_compress_bench.sh [BUILD_DIR] [PDF ...]
#
# BUILD_DIR defaults to build/dev; without PDFs, a few are generated (pictures of several
# sizes made by ImageMagick and put into PDFs by the pdfcpu helper, and a text document made
# by Ghostscript).
set -eu

build_dir=${1:-build/dev}
[ $# -gt 0 ] && shift
invoke="$build_dir/bin/corvanthel-invoke"
if [ ! -x "$invoke" ]; then
  echo "corvanthel-invoke not found in $build_dir/bin; build it first." >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/pdf-compress-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/ours" "$work/plain" "$work/data"
export CORVANTHEL_ACTIVITY_DIR="$work/data"

now_ms() { date +%s%3N; }

if [ $# -eq 0 ]; then
  for side in 800 1600 2400; do
    convert -size "${side}x${side}" plasma:fractal -quality 95 "$work/pic-$side.jpg"
    "$build_dir/bin/pdfcpu" import "$work/ours/picture-$side.pdf" "$work/pic-$side.jpg" >/dev/null
  done
  gs -q -sDEVICE=pdfwrite -o "$work/ours/text.pdf" \
    -c '/Helvetica findfont 14 scalefont setfont 1 1 40 { 72 700 moveto (Page ) show 3 string cvs show showpage } for'
else
  for pdf in "$@"; do
    cp "$pdf" "$work/ours/"
  done
fi
cp "$work"/ours/*.pdf "$work/plain/"

failed=
printf '%-28s %14s %14s %14s %10s %10s\n' file input_bytes ours_bytes gs_bytes ours_ms gs_ms
for pdf in "$work"/ours/*.pdf; do
  name=$(basename "$pdf")
  stem=${name%.pdf}
  request=$(printf '{"request":{"tool_id":"pdf_compress","inputs":["%s"],"visual_inputs":[],"urls":[],"preset":"medium","dry_run":false,"options":{}}}' "$pdf")
  start=$(now_ms)
  "$invoke" --wait-job start_job "$request" >"$work/job-$stem.log" 2>&1 || :
  ours_ms=$(( $(now_ms) - start ))
  start=$(now_ms)
  gs -q -sDEVICE=pdfwrite -dPDFSETTINGS=/ebook -dNOPAUSE -dBATCH \
    -sOutputFile="$work/plain/$stem-gs.pdf" "$work/plain/$name"
  gs_ms=$(( $(now_ms) - start ))
  ours_bytes=$(stat -c %s "$work/ours/$stem-compressed.pdf" 2>/dev/null || echo missing)
  [ "$ours_bytes" != missing ] || failed="$failed $name: $(tail -c 300 "$work/job-$stem.log")
"
  printf '%-28s %14s %14s %14s %10s %10s\n' "$name" "$(stat -c %s "$pdf")" "$ours_bytes" \
    "$(stat -c %s "$work/plain/$stem-gs.pdf")" "$ours_ms" "$gs_ms"
done
if [ -n "$failed" ]; then
  printf 'no smaller PDF was written for:%s' "$failed" >&2
  exit 1
fi
