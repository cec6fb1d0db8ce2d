#!/bin/sh
# Builds release targets of this tree and of an earlier commit side by side, for benches that
# show a figure before and after a change in one run.
#
#   bench/baseline_build.sh BASE_COMMIT TARGET...
#
# Prints two lines: the build folder of the commit, then the one of this tree. The commit's
# sources are taken with `git archive` into build/baseline-COMMIT (made once, kept); both build
# folders sit at the same depth below their sources, so the compiler cache serves both.
set -eu

source_dir=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 2 ] || { echo "usage: $0 BASE_COMMIT TARGET..." >&2; exit 2; }
base=$(git -C "$source_dir" rev-parse --short "$1")
shift
base_source="$source_dir/build/baseline-$base"
if [ ! -f "$base_source/CMakeLists.txt" ]; then
  mkdir -p "$base_source"
  git -C "$source_dir" archive "$base" | tar -x -C "$base_source"
  # The page's packages are not part of the commit; the build only looks for bun there.
  for link in web/node_modules helpers/bun/node_modules; do
    [ -e "$source_dir/$link" ] && ln -sfn "$(readlink -f "$source_dir/$link")" "$base_source/$link"
  done
fi
log="${TMPDIR:-/tmp}/baseline-build-$base.log"
for tree in "$base_source" "$source_dir"; do
  if ! { cmake -S "$tree" -B "$tree/build/bench" -DCMAKE_BUILD_TYPE=Release \
           -DCORVANTHEL_BUILD_SHELL=OFF -DCORVANTHEL_BUILD_TESTS=OFF -DCORVANTHEL_BUILD_BENCH=ON &&
         cmake --build "$tree/build/bench" -j "${BENCH_BUILD_JOBS:-3}" --target "$@"; } >"$log" 2>&1; then
    echo "build of $tree failed; see $log" >&2
    exit 1
  fi
done
echo "$base_source/build/bench"
echo "$source_dir/build/bench"
