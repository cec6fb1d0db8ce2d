#!/bin/bash
# A trial of every tool that takes files on real files: each PDF tool at each level or mode and
# each audio and video tool with its main presets, on every file of the folders given (a file
# of another extension that ffprobe reads as sound or video is tried under an added extension).
# Every run works on a copy in a folder of its own with its own TMPDIR, within a time limit
# (an overrun is a hang, and the job is stopped), and is checked: outcome and reason, output
# validity (qpdf --check against the input's, pages, form fields and the other interactive
# parts, page 1 rendered; ffprobe streams, measured lengths, sound), input unchanged, nothing
# left behind. Prints one table per tool, and for Make PDFs Smaller the bytes beside plain
# Ghostscript at the matching setting. Run on purpose, never in CI or `make test`.
#
#   bench/real_files.sh [-j N] [--limit SECONDS] [--tools ID[:MODE],...] [--out DIR]
#                       [--build BUILD_DIR] [--keep problems|all|none] [--no-gs]
#                       [--max-files N] FOLDER...
#
# -j defaults to half the cores, --limit to 120 s, --build to build/dev, --out to a fresh
# folder under TMPDIR (its report.txt holds the tables, results.jsonl one line per run, runs/
# the folders of the runs with a problem). For example, on the shared corpus:
#
#   bench/real_files.sh -j 4 ../shared/corpus/pdf/viewer-suite ../shared/corpus/pdf/library-suite \
#     ../shared/corpus/media
set -euo pipefail

usage() {
  cat >&2 <<'TEXT'
usage: bench/real_files.sh [-j N] [--limit SECONDS] [--tools ID[:MODE],...] [--out DIR]
                           [--build BUILD_DIR] [--keep problems|all|none] [--no-gs]
                           [--max-files N] FOLDER...
TEXT
  exit 2
}

here=$(cd "$(dirname "$0")" && pwd)
build_dir="$here/../build/dev"
args=()
while [ $# -gt 0 ]; do
  case $1 in
    -h | --help) usage ;;
    --build)
      build_dir=${2:?--build needs a folder}
      shift 2
      ;;
    *)
      args+=("$1")
      shift
      ;;
  esac
done
[ ${#args[@]} -gt 0 ] || usage

invoke="$build_dir/bin/corvanthel-invoke"
if [ ! -x "$invoke" ]; then
  echo "corvanthel-invoke not found in $build_dir/bin; build it first (make build)." >&2
  exit 2
fi
for program in python3 qpdf gs pdftoppm ffmpeg ffprobe; do
  command -v "$program" >/dev/null || {
    echo "$program not found on PATH." >&2
    exit 2
  }
done

exec python3 "$here/real_files.py" --invoke "$invoke" "${args[@]}"
