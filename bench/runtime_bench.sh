#!/bin/sh
# The tool runtime side by side with what a user would run instead, in one run:
#   1. scan_tool_input over a generated tree of 100,000 files beside `find TREE -name '*.pdf'`
#      (target: within 1.5x of find);
#   2. the runner's spawn-and-wait cost on `true` (target: under 2 ms each) beside hyperfine
#      starting `true` itself.
# Run on purpose, never in CI.
#
#   bench/runtime_bench.sh [BUILD_DIR]
#
# BUILD_DIR (default build/bench) is configured with the benchmarks on and built here.
set -eu

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$source_dir/build/bench}
for tool in hyperfine python3 find; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 2; }
done

build_log="${TMPDIR:-/tmp}/runtime-bench-build.log"
if ! { cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release \
         -DCORVANTHEL_BUILD_SHELL=OFF -DCORVANTHEL_BUILD_TESTS=OFF -DCORVANTHEL_BUILD_BENCH=ON &&
       cmake --build "$build_dir" -j4 --target corvanthel-invoke runtime_bench; } >"$build_log" 2>&1; then
  echo "build failed; see $build_log" >&2
  exit 1
fi
invoke="$build_dir/bin/corvanthel-invoke"

work=$(mktemp -d "${TMPDIR:-/tmp}/runtime-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
export CORVANTHEL_ACTIVITY_DIR="$work/data"
tree="$work/tree"

# 100 folders x 10 subfolders x 100 files; every 50th file is a PDF (2,000 in all, under the
# scan's cap of 2,500, so both sides walk the whole tree).
python3 - "$tree" <<'PY'
import os, sys
root = sys.argv[1]
n = 0
for a in range(100):
    for b in range(10):
        folder = os.path.join(root, f"d{a:03d}", f"s{b:02d}")
        os.makedirs(folder)
        for c in range(100):
            ext = "pdf" if n % 50 == 0 else "txt"
            open(os.path.join(folder, f"f{c:03d}.{ext}"), "wb").close()
            n += 1
PY

args=$(printf '{"toolId":"pdf_compress","path":"%s"}' "$tree")
found=$(find "$tree" -name '*.pdf' | wc -l)
scanned=$("$invoke" scan_tool_input "$args" 2>/dev/null | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["accepted_paths"]))')

hyperfine -N --warmup 2 --runs 10 --export-json "$work/scan.json" \
  "$invoke scan_tool_input '$args'" "find $tree -name '*.pdf'" >/dev/null 2>&1
hyperfine -N --warmup 20 --runs 300 --export-json "$work/true.json" true >/dev/null 2>&1
"$build_dir/bin/runtime_bench" --benchmark_format=json --benchmark_out="$work/spawn.json" \
  --benchmark_out_format=json >/dev/null 2>&1

python3 - "$work" "$found" "$scanned" <<'PY'
import json, sys
work, found, scanned = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
scan = json.load(open(f"{work}/scan.json"))["results"]
true_run = json.load(open(f"{work}/true.json"))["results"][0]
spawn = {b["name"].split("/")[0]: b for b in json.load(open(f"{work}/spawn.json"))["benchmarks"]}
ours, find = scan[0]["mean"] * 1000, scan[1]["mean"] * 1000
print(f"{'measurement':<46} {'mean ms':>10} {'target':>14} {'result':>8}")
print(f"{'scan_tool_input, 100,000 files (' + str(scanned) + ' PDFs)':<46} {ours:>10.2f} {'<= 1.5x find':>14} {'ok' if ours <= 1.5 * find else 'missed':>8}")
print(f"{'find -name *.pdf (' + str(found) + ' PDFs)':<46} {find:>10.2f} {'':>14} {ours / find:>7.2f}x")
for name, label in (("run_to_end_true", "run_helper_to_end(true)"), ("streaming_true", "run_helper_streaming(true)")):
    ms = spawn[name]["real_time"]
    print(f"{label:<46} {ms:>10.3f} {'< 2 ms':>14} {'ok' if ms < 2 else 'missed':>8}")
print(f"{'hyperfine: true started directly':<46} {true_run['mean'] * 1000:>10.3f} {'':>14} {'':>8}")
PY
