#!/bin/sh
# Make PDFs smaller at each preset (low, medium, high), and the medium job timed beside plain
# Ghostscript run alone with the very command line the job gave it, on the same PDFs; with
# --before, a second build (say, of the previous commit) is timed in the same rounds. Runs are
# interleaved (the order turns each round) and each ratio is taken within one round, so a busy
# machine slows both sides of it alike; the figures are medians. The cpu columns count the user
# and system time of the job with all its helpers, which a busy machine hardly moves. Run on
# purpose, never in CI.
#
#   bench/pdf_compress_bench.sh [--before OTHER_BUILD_DIR] [BUILD_DIR] [PDF ...]
#
# BUILD_DIR defaults to build/dev; ROUNDS (default 5) sets the timed rounds. Without PDFs, a
# few are generated (pictures of several sizes made by ImageMagick and put into PDFs by the
# pdfcpu helper, a PDF of photographs with three JPEG photos per page (bench/photo_pdf.py), a
# four-page scan, and a text document made by Ghostscript). The *_bytes columns are output sizes;
# before_bytes is the medium output of the other build, and same says whether it has the very
# bytes of this build's once the file ids, which change with every run, are masked (dates are
# held still through SOURCE_DATE_EPOCH).
set -eu

before_dir=
if [ "${1:-}" = --before ]; then
  before_dir=${2:?--before needs a build folder}
  shift 2
fi
build_dir=${1:-build/dev}
[ $# -gt 0 ] && shift
rounds=${ROUNDS:-5}
for dir in "$build_dir" $before_dir; do
  if [ ! -x "$dir/bin/corvanthel-invoke" ]; then
    echo "corvanthel-invoke not found in $dir/bin; build it first." >&2
    exit 2
  fi
done
real_gs=$(command -v gs) || { echo "gs not found on PATH." >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/pdf-compress-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/ours" "$work/plain" "$work/data" "$work/shim"
export CORVANTHEL_ACTIVITY_DIR="$work/data"
export SOURCE_DATE_EPOCH=1700000000

# A gs that writes down its arguments, one a line, then runs the real one.
cat >"$work/shim/gs" <<EOF
#!/bin/sh
printf '%s\n' "\$@" >"$work/gs-args"
exec "$real_gs" "\$@"
EOF
chmod +x "$work/shim/gs"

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
  # A scanned letter: four pages of text on noisy paper at 300 dpi, about 12 MB.
  for n in 1 2 3 4; do
    convert -size 2480x3508 xc:'#f4f1e8' -fill '#222' -font DejaVu-Sans -pointsize 34 \
      -annotate +150+300 "$(seq -f "Page $n line %g: the quick brown fox jumps over the lazy dog" 60)" \
      -attenuate 0.6 +noise Gaussian -blur 0x0.6 -quality 90 "$work/scan-$n.jpg"
  done
  python3 "$(dirname "$0")/photo_pdf.py" "$work/ours/scan.pdf" page "$work"/scan-?.jpg
  gs -q -sDEVICE=pdfwrite -o "$work/ours/text.pdf" \
    -c '/Helvetica findfont 14 scalefont setfont 1 1 40 { 72 700 moveto (Page ) show 3 string cvs show showpage } for'
else
  for pdf in "$@"; do
    cp "$pdf" "$work/ours/"
  done
fi
cp "$work"/ours/*.pdf "$work/plain/"

failed=
# compress BUILD_DIR PDF PRESET SUFFIX: one job; sets bytes to the output's size, or "missing".
compress() {
  request=$(printf '{"request":{"tool_id":"pdf_compress","inputs":["%s"],"visual_inputs":[],"urls":[],"preset":"%s","dry_run":false,"options":{"destination_suffix":"-%s","conflict_mode":"overwrite"}}}' "$2" "$3" "$4")
  $runner "$1/bin/corvanthel-invoke" --wait-job start_job "$request" >"$work/job.log" 2>&1 || :
  bytes=$(stat -c %s "$(dirname "$2")/$(basename "$2" .pdf)-$4.pdf" 2>/dev/null || echo missing)
  if [ "$bytes" = missing ]; then
    failed="$failed $(basename "$2") ($1, $3): $(tail -c 300 "$work/job.log")
"
  fi
}

# plain_gs IN OUT: the recorded command line with its output file and the file it reads (the
# last argument) replaced.
plain_gs() {
  input=$1
  output=$2
  set --
  while IFS= read -r arg; do
    set -- "$@" "$arg"
  done <<EOF
$(awk -v out="$output" 'NR > 1 { print prev } { prev = $0; if (prev ~ /^-sOutputFile=/) prev = "-sOutputFile=" out }' "$work/gs-args")
EOF
  $runner "$real_gs" "$@" "$input"
}

# With runner=timed, a command's user and system time (children included) go to $work/cpu.
runner=
timed() { /usr/bin/time -f '%U %S' -o "$work/cpu" "$@"; }
cpu_ms() { awk '{ printf "%d\n", ($1 + $2) * 1000 }' "$work/cpu"; }

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# same_pdf A B: "yes" when the two files differ at most in their /ID entries.
same_pdf() {
  mask='s{/ID\s*\[\s*<[0-9A-Fa-f]*>\s*<[0-9A-Fa-f]*>\s*\]}{/ID[]}g'
  if [ "$(perl -0777 -pe "$mask" "$1" | md5sum)" = "$(perl -0777 -pe "$mask" "$2" | md5sum)" ]; then
    echo yes
  else
    echo no
  fi
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f\n", a / b; else print "-" }'; }

line='%-12s %11s %9s %12s %10s %9s %7s %9s %5s %6s %10s %9s'
names="file input_bytes low_bytes medium_bytes high_bytes gs_bytes gs_ms medium_ms ratio gs_cpu medium_cpu cpu_ratio"
if [ -n "$before_dir" ]; then
  line="$line %12s %4s %9s %5s %10s %9s"
  names="$names before_bytes same before_ms ratio before_cpu cpu_ratio"
fi
# shellcheck disable=SC2059,SC2086
printf "$line\n" $names

for pdf in "$work"/ours/*.pdf; do
  name=$(basename "$pdf")
  stem=${name%.pdf}
  compress "$build_dir" "$pdf" low low
  low=$bytes
  compress "$build_dir" "$pdf" high high
  high=$bytes
  # The medium job once untimed with the recording gs first in PATH.
  rm -f "$work/gs-args"
  saved_path=$PATH
  PATH="$work/shim:$PATH"
  compress "$build_dir" "$pdf" medium medium
  PATH=$saved_path
  medium=$bytes
  [ -s "$work/gs-args" ] || { echo "the medium job of $name never ran gs" >&2; exit 1; }
  before_bytes=
  if [ -n "$before_dir" ]; then
    compress "$before_dir" "$pdf" medium before
    before_bytes=$bytes
    same=$(same_pdf "$work/ours/$stem-medium.pdf" "$work/ours/$stem-before.pdf")
  fi
  : >"$work/times"
  round=0
  while [ "$round" -lt "$rounds" ]; do
    round=$((round + 1))
    # gs, ours, before in turn, starting one later each round.
    case $((round % 3)) in
      1) order="gs ours before" ;;
      2) order="ours before gs" ;;
      0) order="before gs ours" ;;
    esac
    gs_ms='' ours_ms='' before_ms='' gs_cpu='' ours_cpu='' before_cpu=0
    runner=timed
    for side in $order; do
      start=$(now_ms)
      case $side in
        gs)
          plain_gs "$work/plain/$name" "$work/plain/$stem-gs.pdf"
          gs_ms=$(( $(now_ms) - start ))
          gs_cpu=$(cpu_ms) ;;
        ours)
          compress "$build_dir" "$pdf" medium medium
          ours_ms=$(( $(now_ms) - start ))
          ours_cpu=$(cpu_ms) ;;
        before)
          if [ -n "$before_dir" ]; then
            compress "$before_dir" "$pdf" medium before
            before_ms=$(( $(now_ms) - start ))
            before_cpu=$(cpu_ms)
          fi ;;
      esac
    done
    runner=
    echo "$gs_ms $ours_ms ${before_ms:-0} $gs_cpu $ours_cpu $before_cpu" >>"$work/times"
  done
  gs_med=$(cut -d' ' -f1 "$work/times" | median)
  ours_med=$(cut -d' ' -f2 "$work/times" | median)
  ours_ratio=$(while read -r g o _ _; do ratio "$o" "$g"; done <"$work/times" | median)
  gs_cpu_med=$(cut -d' ' -f4 "$work/times" | median)
  ours_cpu_med=$(cut -d' ' -f5 "$work/times" | median)
  ours_cpu_ratio=$(while read -r _ _ _ g o _; do ratio "$o" "$g"; done <"$work/times" | median)
  extra=
  if [ -n "$before_dir" ]; then
    before_med=$(cut -d' ' -f3 "$work/times" | median)
    before_ratio=$(while read -r g _ b _; do ratio "$b" "$g"; done <"$work/times" | median)
    before_cpu_med=$(cut -d' ' -f6 "$work/times" | median)
    before_cpu_ratio=$(while read -r _ _ _ g _ b; do ratio "$b" "$g"; done <"$work/times" | median)
    extra="$before_bytes $same $before_med $before_ratio $before_cpu_med $before_cpu_ratio"
  fi
  # shellcheck disable=SC2059,SC2086
  printf "$line\n" "$name" "$(stat -c %s "$pdf")" "$low" "$medium" "$high" \
    "$(stat -c %s "$work/plain/$stem-gs.pdf")" "$gs_med" "$ours_med" "$ours_ratio" \
    "$gs_cpu_med" "$ours_cpu_med" "$ours_cpu_ratio" $extra
done
echo "ratio, cpu_ratio: the medium job's wall time, and cpu time, over plain gs's; medians of"
echo "$rounds interleaved rounds; times in ms."
if [ -n "$failed" ]; then
  printf 'no smaller PDF was written for:%s' "$failed" >&2
  exit 1
fi
