#!/bin/sh
# The duplicate finder's peak memory and progress output before and after, beside jdupes, in
# one run: a seeded tree (bench/duplicates_tree.py, 20,000 paths and 400 MB by default) scanned
# with the report action by corvanthel-invoke of an earlier commit and of this tree (release
# builds, see bench/baseline_build.sh), and by `jdupes -r -q`; each under /usr/bin/time -v
# (maximum resident set size) and strace (writes to standard error). Target: at most jdupes's
# peak.
#
#   bench/duplicate_file_finder_memory_bench.sh [BASE_COMMIT] [PATHS] [BYTES]    (default 904a021)
#
# With DUPLICATES_TREE set to a tree this generator wrote before, that tree is used as it is.
# Run on purpose, never in CI.
set -eu

source_dir=$(cd "$(dirname "$0")/.." && pwd)
base=${1:-904a021}
paths=${2:-20000}
bytes=${3:-400e6}
for tool in python3 jdupes strace; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (Debian package time)" >&2; exit 2; }
builds=$("$source_dir/bench/baseline_build.sh" "$base" corvanthel-invoke)
before=$(echo "$builds" | sed -n 1p)
after=$(echo "$builds" | sed -n 2p)

work=$(mktemp -d "${TMPDIR:-/tmp}/duplicates-memory-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
if [ -n "${DUPLICATES_TREE:-}" ] && [ -f "$DUPLICATES_TREE/truth.json" ]; then
  tree=$DUPLICATES_TREE
else
  tree="$work/tree"
  python3 "$source_dir/bench/duplicates_tree.py" "$tree" --paths "$paths" --bytes "$bytes" >/dev/null
fi
tops=$(python3 -c 'import json,sys; print(" ".join(json.load(open(sys.argv[1]))["tops"]))' "$tree/truth.json")
request=$(python3 -c 'import json,sys; print(json.dumps({"request": {"tool_id": "duplicate_file_finder",
  "inputs": sys.argv[1:], "urls": [], "dry_run": False, "options": {"action": "report"}}}))' $tops)

# Warm the page cache so that every run reads the same way.
jdupes -r -q $tops >/dev/null 2>&1 || true
for side in before after; do
  eval dir=\$$side
  CORVANTHEL_ACTIVITY_DIR="$work/data-$side" /usr/bin/time -v -o "$work/$side.time" \
    "$dir/bin/corvanthel-invoke" --wait-job start_job "$request" >"$work/$side.out" 2>"$work/$side.err"
  report=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["result"]["output_path"])' "$work/$side.out")
  python3 "$source_dir/bench/duplicates_tree.py" --check "$tree" "$report" ||
    { echo "the $side report is not the tree's true groups plus the empty files" >&2; exit 1; }
  CORVANTHEL_ACTIVITY_DIR="$work/data-$side" strace -f -qq -o "$work/$side.strace" -e trace=write \
    "$dir/bin/corvanthel-invoke" --wait-job start_job "$request" >/dev/null 2>&1
done
/usr/bin/time -v -o "$work/jdupes.time" jdupes -r -q $tops >/dev/null 2>&1 || true

python3 - "$work" <<'PY'
import os, re, sys
work = sys.argv[1]
def peak_mib(name):
    text = open(os.path.join(work, name + ".time")).read()
    return int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", text).group(1)) / 1024
def wall(name):
    text = open(os.path.join(work, name + ".time")).read()
    parts = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): ([\d:.]+)", text).group(1).split(":")
    return sum(float(p) * 60 ** i for i, p in enumerate(reversed(parts)))
def events(side):
    return sum(1 for line in open(os.path.join(work, side + ".err")) if '"event":"job-progress"' in line)
def stderr_writes(side):
    return sum(1 for line in open(os.path.join(work, side + ".strace")) if re.search(r"write\(2,", line))
jd = peak_mib("jdupes")
print("| program | peak MiB | x jdupes | seconds | job-progress lines | writes to stderr |")
print("|---|---|---|---|---|---|")
for side in ("before", "after"):
    print("| corvanthel %s | %.1f | %.2f | %.2f | %d | %d |" % (
        side, peak_mib(side), peak_mib(side) / jd, wall(side), events(side), stderr_writes(side)))
print("| jdupes | %.1f | 1.00 | %.2f | | |" % (jd, wall("jdupes")))
PY
