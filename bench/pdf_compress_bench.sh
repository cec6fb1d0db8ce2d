#!/bin/sh
# Make PDFs smaller at each preset (low, medium, high) beside a plain Ghostscript /ebook run on
# the same PDFs: output bytes for each, and wall times of medium and Ghostscript, one line per
# file. Run on purpose, never in CI.
#
#   bench/pdf_compress_bench.sh [BUILD_DIR] [PDF ...]
#
# BUILD_DIR defaults to build/dev; without PDFs, a few are generated (pictures of several
# sizes made by ImageMagick and put into PDFs by the pdfcpu helper, a PDF of photographs with
# three JPEG photos per page (bench/photo_pdf.py), and a text document made by Ghostscript).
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
  for n in 1 2 3 4 5 6 7 8 9; do
    convert -seed "$n" -size 2400x1800 plasma:fractal -blur 0x2 -quality 92 "$work/photo-$n.jpg"
  done
  python3 "$(dirname "$0")/photo_pdf.py" "$work/ours/photos.pdf" 3 "$work"/photo-?.jpg
  gs -q -sDEVICE=pdfwrite -o "$work/ours/text.pdf" \
    -c '/Helvetica findfont 14 scalefont setfont 1 1 40 { 72 700 moveto (Page ) show 3 string cvs show showpage } for'
else
  for pdf in "$@"; do
    cp "$pdf" "$work/ours/"
  done
fi
cp "$work"/ours/*.pdf "$work/plain/"

failed=
printf '%-16s %12s %12s %12s %12s %12s %10s %10s\n' file input_bytes low_bytes medium_bytes \
  high_bytes gs_bytes medium_ms gs_ms
for pdf in "$work"/ours/*.pdf; do
  name=$(basename "$pdf")
  stem=${name%.pdf}
  sizes=""
  for preset in low medium high; do
    request=$(printf '{"request":{"tool_id":"pdf_compress","inputs":["%s"],"visual_inputs":[],"urls":[],"preset":"%s","dry_run":false,"options":{"destination_suffix":"-%s","conflict_mode":"overwrite"}}}' "$pdf" "$preset" "$preset")
    start=$(now_ms)
    "$invoke" --wait-job start_job "$request" >"$work/job-$stem-$preset.log" 2>&1 || :
    [ "$preset" = medium ] && ours_ms=$(( $(now_ms) - start ))
    bytes=$(stat -c %s "$work/ours/$stem-$preset.pdf" 2>/dev/null || echo missing)
    [ "$bytes" != missing ] || failed="$failed $name ($preset): $(tail -c 300 "$work/job-$stem-$preset.log")
"
    sizes="$sizes $bytes"
  done
  start=$(now_ms)
  gs -q -sDEVICE=pdfwrite -dPDFSETTINGS=/ebook -dNOPAUSE -dBATCH \
    -sOutputFile="$work/plain/$stem-gs.pdf" "$work/plain/$name"
  gs_ms=$(( $(now_ms) - start ))
  # shellcheck disable=SC2086
  printf '%-16s %12s %12s %12s %12s %12s %10s %10s\n' "$name" "$(stat -c %s "$pdf")" $sizes \
    "$(stat -c %s "$work/plain/$stem-gs.pdf")" "$ours_ms" "$gs_ms"
done
if [ -n "$failed" ]; then
  printf 'no smaller PDF was written for:%s' "$failed" >&2
  exit 1
fi
