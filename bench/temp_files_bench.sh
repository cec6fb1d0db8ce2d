#!/bin/sh
# The temporary files cleaner side by side with what a user would run instead, in one run: a
# generated temp tree (tens of thousands of small files in nested folders) as the user temp
# root. The scan against `du -sb` on the same folder (target: at most 1.2x du); the clean-up
# against a `find ... -delete` that removes the same entries (everything below the root but its
# first-level folders), each on a fresh copy made by hyperfine's prepare step (target: at most
# 1.5x find). Run on purpose, never in CI.
#
#   bench/temp_files_bench.sh [BUILD_DIR] [FILES]
set -eu

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$source_dir/build/bench}
files=${2:-40000}
for tool in hyperfine python3 du find cp; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 2; }
done

build_log="${TMPDIR:-/tmp}/temp-files-bench-build.log"
if ! { cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release \
         -DCORVANTHEL_BUILD_SHELL=OFF -DCORVANTHEL_BUILD_TESTS=OFF -DCORVANTHEL_BUILD_BENCH=ON &&
       cmake --build "$build_dir" -j4 --target corvanthel-invoke; } >"$build_log" 2>&1; then
  echo "build failed; see $build_log" >&2
  exit 1
fi
invoke="$build_dir/bin/corvanthel-invoke"

work=$(mktemp -d "${TMPDIR:-/tmp}/temp-files-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
tree="$work/tree"
copy="$work/copy"
python3 - "$tree" "$files" <<'PY'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(5)
os.makedirs(root)
made = 0
top = 0
while made < count:
    folder = os.path.join(root, "session-%d" % top)
    top += 1
    for depth in range(rng.randint(1, 4)):
        folder = os.path.join(folder, "level-%d" % depth)
        os.makedirs(folder, exist_ok=True)
        for _ in range(rng.randint(5, 40)):
            with open(os.path.join(folder, "f%d.tmp" % made), "wb") as out:
                out.write(b"x" * rng.randint(0, 8192))
            made += 1
for i in range(50):
    with open(os.path.join(root, "loose-%d.log" % i), "wb") as out:
        out.write(b"l" * 100)
PY
mkdir -p "$work/home"
env_line="HOME=$work/home LOCALAPPDATA=$work/home/local CORVANTHEL_ACTIVITY_DIR=$work/data"
scan=$(python3 -c 'import json; print(json.dumps({"request": {"tool_id": "temp_files_cleaner",
  "inputs": [], "urls": [], "dry_run": False, "options": {"category_ids": "user_temp"}}}))')
clean=$(python3 -c 'import json,sys; print(json.dumps({"request": {"tool_id": "temp_files_cleaner",
  "inputs": [], "urls": [], "dry_run": False, "options": {"category_ids": "user_temp",
  "action": "cleanup", "apply_plan_json": json.dumps([{"category_id": "user_temp",
  "root_path": sys.argv[1]}])}}}))' "$copy")
# The requests go into the scripts as quoted words: no extra process reads them at each run.
quoted() { python3 -c 'import shlex, sys; print(shlex.quote(sys.argv[1]))' "$1"; }
scan_word=$(quoted "$scan")
clean_word=$(quoted "$clean")
cat > "$work/scan.sh" <<SCRIPT
#!/bin/sh
$env_line TMPDIR="$tree" exec "$invoke" --wait-job start_job $scan_word 2>/dev/null
SCRIPT
cat > "$work/clean.sh" <<SCRIPT
#!/bin/sh
$env_line TMPDIR="$copy" exec "$invoke" --wait-job start_job $clean_word 2>/dev/null
SCRIPT
chmod +x "$work/scan.sh" "$work/clean.sh"
prepare="rm -rf '$copy' && cp -a '$tree' '$copy'"

"$work/scan.sh" > "$work/scan-result.json"
hyperfine --warmup 1 --runs 5 --export-json "$work/scan-times.json" \
  -n corvanthel-scan "$work/scan.sh" -n "du -sb" "du -sb '$tree'" >/dev/null
hyperfine --runs 5 --prepare "$prepare" --export-json "$work/clean-times.json" \
  -n corvanthel-cleanup "$work/clean.sh" \
  -n "find -delete" "find '$copy' -mindepth 1 \\( -mindepth 2 -o ! -type d \\) -delete" >/dev/null
eval "$prepare"
"$work/clean.sh" > "$work/clean-result.json"
left=$(find "$copy" -mindepth 1 | wc -l)
tops=$(find "$tree" -mindepth 1 -maxdepth 1 -type d | wc -l)

python3 - "$work/scan-times.json" "$work/clean-times.json" "$work/scan-result.json" \
  "$work/clean-result.json" "$(du -sb "$tree" | cut -f1)" "$left" "$tops" <<'PY'
import json, sys
scan = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
clean = {r["command"]: r["mean"] for r in json.load(open(sys.argv[2]))["results"]}
print("| run | seconds | x the other program |")
print("|---|---|---|")
print("| corvanthel scan | %.3f | %.2f x du |" % (scan["corvanthel-scan"], scan["corvanthel-scan"] / scan["du -sb"]))
print("| du -sb | %.3f | |" % scan["du -sb"])
print("| corvanthel clean-up | %.3f | %.2f x find |" % (clean["corvanthel-cleanup"], clean["corvanthel-cleanup"] / clean["find -delete"]))
print("| find -delete | %.3f | |" % clean["find -delete"])
scanned = json.load(open(sys.argv[3]))["result"]["temp_files_cleaner"]["total_bytes"]
cleaned = json.load(open(sys.argv[4]))["result"]
print("\n| figure | value |")
print("|---|---|")
print("| scan total_bytes | %d |" % scanned)
print("| du -sb (folders included) | %s |" % sys.argv[5])
print("| clean-up reclaimed | %d |" % cleaned["temp_files_cleaner"]["total_bytes"])
print("| entries left / first-level folders | %s / %s |" % (sys.argv[6], sys.argv[7]))
PY
