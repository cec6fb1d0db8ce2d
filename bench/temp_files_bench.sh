#!/bin/sh
# The temporary files cleaner side by side with what a user would run instead, in one run: a
# generated temp tree (tens of thousands of small files in nested folders) as the user temp
# root. The scan against `du -sb` on the same folder (target: at most 1.2x du); the clean-up
# against a `find ... -delete` that removes the same entries (everything below the root but its
# first-level folders), each on a fresh copy made before every run (target: at most 1.5x
# find). Runs are interleaved (the order turns each round), each ratio is taken within one
# round and the figures are medians. With --before, a second build (say, of the previous
# commit, from bench/baseline_build.sh) is timed in the same rounds and its scan payload must
# equal ours. Run on purpose, never in CI.
#
#   bench/temp_files_bench.sh [--before OTHER_BUILD_DIR] [BUILD_DIR] [FILES]
#
# ROUNDS (default 7) sets the timed rounds; CPUS (say 0,1) pins every timed program to those
# cores with taskset.
set -eu

before_dir=
if [ "${1:-}" = --before ]; then
  before_dir=${2:?--before needs a build folder}
  shift 2
fi
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$source_dir/build/bench}
files=${2:-40000}
rounds=${ROUNDS:-7}
for tool in python3 du find cp; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 2; }
done
pin=
if [ -n "${CPUS:-}" ]; then
  pin="taskset -c $CPUS"
fi

build_log="${TMPDIR:-/tmp}/temp-files-bench-build.log"
if ! { cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release \
         -DCORVANTHEL_BUILD_SHELL=OFF -DCORVANTHEL_BUILD_TESTS=OFF -DCORVANTHEL_BUILD_BENCH=ON &&
       cmake --build "$build_dir" -j4 --target corvanthel-invoke; } >"$build_log" 2>&1; then
  echo "build failed; see $build_log" >&2
  exit 1
fi
if [ -n "$before_dir" ] && [ ! -x "$before_dir/bin/corvanthel-invoke" ]; then
  echo "corvanthel-invoke not found in $before_dir/bin; build it first." >&2
  exit 2
fi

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
env_line="HOME=$work/home LOCALAPPDATA=$work/home/local"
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
# scripts NAME BUILD_DIR: NAME-scan.sh and NAME-clean.sh, one job each with that build.
scripts() {
  cat > "$work/$1-scan.sh" <<SCRIPT
#!/bin/sh
$env_line CORVANTHEL_ACTIVITY_DIR=$work/data-$1 TMPDIR="$tree" exec $pin "$2/bin/corvanthel-invoke" --wait-job start_job $scan_word 2>/dev/null
SCRIPT
  cat > "$work/$1-clean.sh" <<SCRIPT
#!/bin/sh
$env_line CORVANTHEL_ACTIVITY_DIR=$work/data-$1 TMPDIR="$copy" exec $pin "$2/bin/corvanthel-invoke" --wait-job start_job $clean_word 2>/dev/null
SCRIPT
  chmod +x "$work/$1-scan.sh" "$work/$1-clean.sh"
}
scripts ours "$build_dir"
prepare="rm -rf '$copy' && cp -a '$tree' '$copy'"
"$work/ours-scan.sh" > "$work/scan-result.json"
set -- "corvanthel-scan=$work/ours-scan.sh"
clean_runs="corvanthel-cleanup=$work/ours-clean.sh"
if [ -n "$before_dir" ]; then
  scripts before "$before_dir"
  "$work/before-scan.sh" > "$work/before-scan-result.json"
  set -- "$@" "before-scan=$work/before-scan.sh"
fi
python3 "$source_dir/bench/interleaved_runs.py" --rounds "$rounds" --json "$work/scan-times.json" \
  "$@" "du -sb=$pin du -sb '$tree'"
set -- "$clean_runs"
if [ -n "$before_dir" ]; then
  set -- "$@" "before-cleanup=$work/before-clean.sh"
fi
python3 "$source_dir/bench/interleaved_runs.py" --rounds "$rounds" --warmup 0 --prepare "$prepare" \
  --json "$work/clean-times.json" "$@" \
  "find -delete=$pin find '$copy' -mindepth 1 \\( -mindepth 2 -o ! -type d \\) -delete"
eval "$prepare"
"$work/ours-clean.sh" > "$work/clean-result.json"
left=$(find "$copy" -mindepth 1 | wc -l)
tops=$(find "$tree" -mindepth 1 -maxdepth 1 -type d | wc -l)

python3 - "$work/scan-times.json" "$work/clean-times.json" "$work/scan-result.json" \
  "$work/clean-result.json" "$(du -sb "$tree" | cut -f1)" "$left" "$tops" \
  "$work/before-scan-result.json" "${CPUS:-all}" "$(uptime | sed 's/.*load average: //')" <<'PY'
import json, os, statistics, sys
scan = json.load(open(sys.argv[1]))
clean = json.load(open(sys.argv[2]))
def per_round(times, name, other):
    return statistics.median(a / b for a, b in zip(times[name]["walls"], times[other]["walls"]))
print("cores: %s; load average after: %s" % (sys.argv[9], sys.argv[10]))
print("| run | median s | cpu s | x the other program |")
print("|---|---|---|---|")
for name in scan:
    if name != "du -sb":
        print("| %s | %.3f | %.3f | %.2f x du |" % (name, scan[name]["wall"], scan[name]["cpu"],
                                                   per_round(scan, name, "du -sb")))
print("| du -sb | %.3f | %.3f | |" % (scan["du -sb"]["wall"], scan["du -sb"]["cpu"]))
for name in clean:
    if name != "find -delete":
        print("| %s | %.3f | %.3f | %.2f x find |" % (name, clean[name]["wall"], clean[name]["cpu"],
                                                     per_round(clean, name, "find -delete")))
print("| find -delete | %.3f | %.3f | |" % (clean["find -delete"]["wall"], clean["find -delete"]["cpu"]))
ours = json.load(open(sys.argv[3]))["result"]["temp_files_cleaner"]
cleaned = json.load(open(sys.argv[4]))["result"]
print("\n| figure | value |")
print("|---|---|")
print("| scan total_bytes | %d |" % ours["total_bytes"])
print("| du -sb (folders included) | %s |" % sys.argv[5])
print("| clean-up reclaimed | %d |" % cleaned["temp_files_cleaner"]["total_bytes"])
print("| entries left / first-level folders | %s / %s |" % (sys.argv[6], sys.argv[7]))
if os.path.exists(sys.argv[8]):
    before = json.load(open(sys.argv[8]))["result"]["temp_files_cleaner"]
    print("| scan payload equal to the other build's | %s |" % ("yes" if before == ours else "NO"))
PY
