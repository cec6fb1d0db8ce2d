#!/bin/sh
# The duplicate finder side by side with what a user would run instead, in one run:
#   1. a seeded tree (bench/duplicates_tree.py: about 200,000 paths and 10 GB by default, in
#      four top-level folders) scanned by our job (action report) and by jdupes, fdupes and
#      rmlint, warm, under hyperfine (target: at most 0.5x jdupes's time);
#   2. our report checked against the tree's truth (target: the truth plus one group of the
#      empty files);
#   3. hash_file_contents on one large file beside `b3sum --no-mmap --num-threads 1`
#      (target: within 10%).
# Run on purpose, never in CI.
#
#   bench/duplicates_bench.sh [BUILD_DIR] [PATHS] [BYTES]
#
# BUILD_DIR (default build/bench) is configured with the benchmarks on and built here. With
# DUPLICATES_TREE set to a tree this generator wrote before, that tree is used as it is.
set -eu

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$source_dir/build/bench}
paths=${2:-200000}
bytes=${3:-10e9}
for tool in hyperfine python3 jdupes fdupes rmlint b3sum; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 2; }
done

build_log="${TMPDIR:-/tmp}/duplicates-bench-build.log"
if ! { cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release \
         -DCORVANTHEL_BUILD_SHELL=OFF -DCORVANTHEL_BUILD_TESTS=OFF -DCORVANTHEL_BUILD_BENCH=ON &&
       cmake --build "$build_dir" -j4 --target corvanthel-invoke content_hash_bench; } >"$build_log" 2>&1; then
  echo "build failed; see $build_log" >&2
  exit 1
fi
invoke="$build_dir/bin/corvanthel-invoke"
hash_bench="$build_dir/bench/content_hash_bench"
[ -x "$hash_bench" ] || hash_bench="$build_dir/bin/content_hash_bench"

work=$(mktemp -d "${TMPDIR:-/tmp}/duplicates-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
if [ -n "${DUPLICATES_TREE:-}" ] && [ -f "$DUPLICATES_TREE/truth.json" ]; then
  tree=$DUPLICATES_TREE
else
  tree="$work/tree"
  echo "generating $paths paths, $bytes bytes"
  python3 "$source_dir/bench/duplicates_tree.py" "$tree" --paths "$paths" --bytes "$bytes"
fi
tops=$(python3 -c 'import json,sys; print(" ".join(json.load(open(sys.argv[1]))["tops"]))' "$tree/truth.json")
request=$(python3 -c 'import json,sys; print(json.dumps({"request": {"tool_id": "duplicate_file_finder",
  "inputs": sys.argv[1:], "urls": [], "dry_run": False, "options": {"action": "report"}}}))' $tops)
printf '%s\n' "$request" > "$work/request.json"
cat > "$work/ours.sh" <<SCRIPT
#!/bin/sh
CORVANTHEL_ACTIVITY_DIR="$work/data" exec "$invoke" --wait-job start_job "\$(cat "$work/request.json")" 2>/dev/null
SCRIPT
chmod +x "$work/ours.sh"

"$work/ours.sh" > "$work/ours.json"
report=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["result"]["output_path"])' "$work/ours.json")
python3 "$source_dir/bench/duplicates_tree.py" --check "$tree" "$report" ||
  { echo "the report is not the tree's true groups plus the empty files: $report" >&2; exit 1; }

hyperfine -i --warmup 1 --runs 3 --export-json "$work/finders.json" \
  -n corvanthel "$work/ours.sh" \
  -n jdupes "jdupes -r -q $tops" \
  -n fdupes "fdupes -r -q $tops" \
  -n rmlint "rmlint -T df -o json:$work/rmlint.json $tops" >/dev/null

big=$(find "$tree" -type f -size +10M -printf '%s %p\n' | sort -n | tail -1 | cut -d' ' -f2-)
hyperfine --warmup 1 --runs 5 --export-json "$work/hash.json" \
  -n hash_file_contents "$hash_bench '$big'" \
  -n b3sum "b3sum --no-mmap --num-threads 1 '$big'" >/dev/null

python3 - "$work/finders.json" "$work/hash.json" "$big" <<'PY'
import json, os, sys
finders = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
hashes = {r["command"]: r["mean"] for r in json.load(open(sys.argv[2]))["results"]}
print("| program | mean seconds | x jdupes |")
print("|---|---|---|")
for name, mean in finders.items():
    print("| %s | %.2f | %.2f |" % (name, mean, mean / finders["jdupes"]))
size = os.path.getsize(sys.argv[3]) / 2**20
print("\n| one file of %.0f MiB | mean seconds | x b3sum |" % size)
print("|---|---|---|")
for name, mean in hashes.items():
    print("| %s | %.3f | %.2f |" % (name, mean, mean / hashes["b3sum"]))
PY
