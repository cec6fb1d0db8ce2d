#!/bin/sh
# The disk clean-up scan side by side with what a user would run instead, in one run: on the
# duplicate finder's seeded tree (bench/duplicates_tree.py), our job (preset "balanced", the
# tree as its only extra root, a sandbox HOME without known folders) against `gdu -n -p`,
# `du -sb` and ncdu when installed, warm. Runs are interleaved (the order turns each round) and
# each ratio is taken within one round, so a busy machine slows both sides of it alike; the
# figures are medians (targets: at most 0.9x gdu, and at most 1.0x du on two cores), peak
# memory the largest resident set of each run. With
# --before, a second build (say, of the previous commit, from bench/baseline_build.sh) is timed
# in the same rounds and its payload must equal ours. Then our total_bytes beside du's figure
# for the same count (`du -sb` minus the folders' own sizes: every file and link, a hard-linked
# file once, no folder), which must agree to the byte. Run on purpose, never in CI.
#
#   bench/cleanup_disk_bench.sh [--before OTHER_BUILD_DIR] [BUILD_DIR] [PATHS] [BYTES]
#
# ROUNDS (default 7) sets the timed rounds; CPUS (say 0,1) pins every timed program to those
# cores with taskset. With CLEANUP_TREE set to a tree the generator wrote before, that tree is
# used as it is.
set -eu

before_dir=
if [ "${1:-}" = --before ]; then
  before_dir=${2:?--before needs a build folder}
  shift 2
fi
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$source_dir/build/bench}
paths=${2:-200000}
bytes=${3:-2e9}
rounds=${ROUNDS:-7}
for tool in python3 gdu du find; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 2; }
done
pin=
if [ -n "${CPUS:-}" ]; then
  pin="taskset -c $CPUS"
fi

build_log="${TMPDIR:-/tmp}/cleanup-disk-bench-build.log"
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
# job NAME BUILD_DIR: a script that runs one scan with that build.
job() {
  cat > "$work/$1.sh" <<SCRIPT
#!/bin/sh
HOME="$work/home" LOCALAPPDATA="$work/home/local" XDG_CONFIG_HOME= CORVANTHEL_ACTIVITY_DIR="$work/data-$1" \
  exec $pin "$2/bin/corvanthel-invoke" --wait-job start_job "\$(cat "$work/request.json")" 2>/dev/null
SCRIPT
  chmod +x "$work/$1.sh"
}
job ours "$build_dir"
"$work/ours.sh" > "$work/ours.json"
set -- "corvanthel=$work/ours.sh"
if [ -n "$before_dir" ]; then
  job before "$before_dir"
  "$work/before.sh" > "$work/before.json"
  set -- "$@" "before=$work/before.sh"
fi
set -- "$@" "gdu=$pin gdu -n -p '$tree'" "du=$pin du -sb '$tree'"
if command -v ncdu >/dev/null; then
  set -- "$@" "ncdu=$pin ncdu -0 -o /dev/null '$tree'"
fi
python3 "$source_dir/bench/interleaved_runs.py" --rounds "$rounds" --json "$work/times.json" "$@"

du_all=$(du -sb "$tree" | cut -f1)
folders=$(find "$tree" -type d -printf '%s\n' | awk '{s+=$1} END {print s+0}')
python3 - "$work/times.json" "$work/ours.json" "$du_all" "$folders" "$work/before.json" \
  "${CPUS:-all}" "$(uptime | sed 's/.*load average: //')" <<'PY'
import json, os, statistics, sys
times = json.load(open(sys.argv[1]))
ours = json.load(open(sys.argv[2]))["result"]["cleanup_disk"]
def per_round(name, other):
    return statistics.median(a / b for a, b in zip(times[name]["walls"], times[other]["walls"]))
print("cores: %s; load average after: %s" % (sys.argv[6], sys.argv[7]))
def peak_ratio(name, other):
    return statistics.median(a / b for a, b in zip(times[name]["peaks_kib"], times[other]["peaks_kib"]))
print("| program | median s | cpu s | peak MiB | x gdu | x du | x gdu peak | x du peak |")
print("|---|---|---|---|---|---|---|---|")
for name, figures in times.items():
    print("| %s | %.3f | %.3f | %.1f | %.2f | %.2f | %.2f | %.2f |" % (
        name, figures["wall"], figures["cpu"], figures["peak_kib"] / 1024, per_round(name, "gdu"),
        per_round(name, "du"), peak_ratio(name, "gdu"), peak_ratio(name, "du")))
expected = int(sys.argv[3]) - int(sys.argv[4])
print("\n| total_bytes | value |")
print("|---|---|")
print("| ours | %d |" % ours["total_bytes"])
print("| du -sb minus folders | %d |" % expected)
print("| equal | %s |" % ("yes" if ours["total_bytes"] == expected else "NO"))
print("| walk_budget_hit | %s |" % ours["scan_stats"]["walk_budget_hit"])
if os.path.exists(sys.argv[5]):
    before = json.load(open(sys.argv[5]))["result"]["cleanup_disk"]
    print("| payload equal to the other build's | %s |" % ("yes" if before == ours else "NO"))
PY
