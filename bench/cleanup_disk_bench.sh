#!/bin/sh
# The disk clean-up scan side by side with what a user would run instead, in one run: on the
# duplicate finder's seeded tree (bench/duplicates_tree.py), our job (preset "balanced", the
# tree as its only extra root, a sandbox HOME without known folders) against `gdu -n -p`,
# `du -sb` and ncdu when installed, warm, one run each under hyperfine (target: at most 1.0x
# gdu's time); then our total_bytes beside du's figure for the same count (`du -sb` minus
# the folders' own sizes: every file and link, a hard-linked file once, no folder), which must
# agree to the byte. Run on purpose, never in CI.
#
#   bench/cleanup_disk_bench.sh [BUILD_DIR] [PATHS] [BYTES]
#
# With CLEANUP_TREE set to a tree the generator wrote before, that tree is used as it is.
set -eu

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$source_dir/build/bench}
paths=${2:-200000}
bytes=${3:-2e9}
for tool in hyperfine python3 gdu du find; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 2; }
done

build_log="${TMPDIR:-/tmp}/cleanup-disk-bench-build.log"
if ! { cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release \
         -DCORVANTHEL_BUILD_SHELL=OFF -DCORVANTHEL_BUILD_TESTS=OFF -DCORVANTHEL_BUILD_BENCH=ON &&
       cmake --build "$build_dir" -j4 --target corvanthel-invoke; } >"$build_log" 2>&1; then
  echo "build failed; see $build_log" >&2
  exit 1
fi
invoke="$build_dir/bin/corvanthel-invoke"

work=$(mktemp -d "${TMPDIR:-/tmp}/cleanup-disk-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
if [ -n "${CLEANUP_TREE:-}" ] && [ -d "$CLEANUP_TREE" ]; then
  tree=$CLEANUP_TREE
else
  tree="$work/tree"
  echo "generating $paths paths, $bytes bytes"
  python3 "$source_dir/bench/duplicates_tree.py" "$tree" --paths "$paths" --bytes "$bytes"
fi
mkdir -p "$work/home"
request=$(python3 -c 'import json,sys; print(json.dumps({"request": {"tool_id": "cleanup_disk",
  "inputs": [], "urls": [], "dry_run": False,
  "options": {"scan_preset": "balanced", "extra_roots": sys.argv[1]}}}))' "$tree")
printf '%s\n' "$request" > "$work/request.json"
cat > "$work/ours.sh" <<SCRIPT
#!/bin/sh
HOME="$work/home" LOCALAPPDATA="$work/home/local" XDG_CONFIG_HOME= CORVANTHEL_ACTIVITY_DIR="$work/data" \
  exec "$invoke" --wait-job start_job "\$(cat "$work/request.json")" 2>/dev/null
SCRIPT
chmod +x "$work/ours.sh"

"$work/ours.sh" > "$work/ours.json"
set -- -n corvanthel "$work/ours.sh" -n gdu "gdu -n -p '$tree'" -n du "du -sb '$tree'"
if command -v ncdu >/dev/null; then
  set -- "$@" -n ncdu "ncdu -0 -o /dev/null '$tree'"
fi
hyperfine -i --warmup 1 --runs 1 --export-json "$work/scanners.json" "$@" >/dev/null

du_all=$(du -sb "$tree" | cut -f1)
folders=$(find "$tree" -type d -printf '%s\n' | awk '{s+=$1} END {print s+0}')
python3 - "$work/scanners.json" "$work/ours.json" "$du_all" "$folders" <<'PY'
import json, sys
runs = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
ours = json.load(open(sys.argv[2]))["result"]["cleanup_disk"]
print("| program | seconds | x gdu |")
print("|---|---|---|")
for name, mean in runs.items():
    print("| %s | %.3f | %.2f |" % (name, mean, mean / runs["gdu"]))
expected = int(sys.argv[3]) - int(sys.argv[4])
print("\n| total_bytes | value |")
print("|---|---|")
print("| ours | %d |" % ours["total_bytes"])
print("| du -sb minus folders | %d |" % expected)
print("| equal | %s |" % ("yes" if ours["total_bytes"] == expected else "NO"))
print("| walk_budget_hit | %s |" % ours["scan_stats"]["walk_budget_hit"])
PY
