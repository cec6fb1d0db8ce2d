#!/bin/sh
# Output planning before and after, in one run: bench/output_planning_bench of an earlier commit
# and of this tree (release builds, see bench/baseline_build.sh), then the file lookups of one
# dry run of 1,000 picked PDFs through corvanthel-invoke (one argument holds them all, so not
# many more), counted by strace, then the time of one recipe dry run of a PDF picked 50,000
# times (the recipe file holds them: `run_cli` with `plan`), given at most REPEAT_SECONDS
# (default 120) on each side.
#
#   bench/output_planning_compare.sh [BASE_COMMIT]     (default 904a021)
#
# Run on purpose, never in CI.
set -eu

source_dir=$(cd "$(dirname "$0")/.." && pwd)
base=${1:-904a021}
for tool in python3 strace; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 2; }
done
builds=$("$source_dir/bench/baseline_build.sh" "$base" output_planning_bench corvanthel-invoke)
before=$(echo "$builds" | sed -n 1p)
after=$(echo "$builds" | sed -n 2p)
work=$(mktemp -d "${TMPDIR:-/tmp}/planning-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

for side in before after; do
  eval dir=\$$side
  "$dir/bin/output_planning_bench" --benchmark_format=json \
    --benchmark_filter='^(picked_files|repeated_input)_(unique|overwrite)/' \
    >"$work/$side.json" 2>/dev/null
done

mkdir -p "$work/pdfs"
python3 - "$work/pdfs" 1000 <<'PY'
import os, sys
for i in range(int(sys.argv[2])):
    with open(os.path.join(sys.argv[1], "%06d.pdf" % i), "w") as f:
        f.write("%PDF-1.4\n")
PY
for side in before after; do
  eval dir=\$$side
  for mode in unique overwrite; do
    request=$(python3 -c 'import glob, json, sys
options = {"conflict_mode": "overwrite"} if sys.argv[2] == "overwrite" else {}
print(json.dumps({"request": {"tool_id": "pdf_compress", "inputs": sorted(glob.glob(sys.argv[1] + "/*.pdf")),
  "urls": [], "dry_run": True, "options": options}}))' "$work/pdfs" "$mode")
    CORVANTHEL_ACTIVITY_DIR="$work/data" strace -f -qq -o "$work/$side-$mode.strace" \
      -e trace=stat,lstat,newfstatat,statx "$dir/bin/corvanthel-invoke" --wait-job start_job \
      "$request" >/dev/null 2>&1
  done
done

# One PDF picked 50,000 times, planned from a recipe file; a side that gives no answer in time
# is stopped and shown as such.
repeat_seconds=${REPEAT_SECONDS:-120}
printf 'version=1\n[run]\ntool=pdf_compress\ninputs=' >"$work/repeated.recipe"
python3 -c 'import sys; sys.stdout.write(",".join([sys.argv[1]] * 50000) + "\n")' \
  "$work/pdfs/000000.pdf" >>"$work/repeated.recipe"
for side in before after; do
  eval dir=\$$side
  python3 - "$dir/bin/corvanthel-invoke" "$work/repeated.recipe" "$repeat_seconds" \
    "$work/data" >"$work/$side-repeated.txt" <<'PY'
import json, os, subprocess, sys, time
invoke, recipe, limit, data = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4]
args = json.dumps({"args": ["mode=cli", "plan=" + recipe]})
start = time.monotonic()
try:
    run = subprocess.run([invoke, "run_cli", args], capture_output=True, timeout=limit,
                         env=dict(os.environ, CORVANTHEL_ACTIVITY_DIR=data))
    answer = json.loads(run.stdout or "null") or {}
    print("%.2f s (%s)" % (time.monotonic() - start, answer.get("summary") or answer.get("message")))
except subprocess.TimeoutExpired:
    print("no answer in %d s" % limit)
PY
done

python3 - "$work" <<'PY'
import json, os, sys
work = sys.argv[1]
def times(side):
    out = {}
    for b in json.load(open(os.path.join(work, side + ".json")))["benchmarks"]:
        if b.get("run_type", "iteration") == "iteration":
            out[b["name"]] = (b["real_time"], b["cpu_time"])
    return out
before, after = times("before"), times("after")
# CPU time beside wall time: on a shared machine the wall clock also counts the waits.
print("| dry run of picked PDFs | before ms (CPU ms) | after ms (CPU ms) | after / before (CPU) |")
print("|---|---|---|---|")
for name in before:
    if name in after:
        b, a = before[name], after[name]
        print("| %s | %.1f (%.1f) | %.1f (%.1f) | %.2f |"
              % (name, b[0], b[1], a[0], a[1], a[1] / b[1]))
for name in after:
    if name not in before:
        a = after[name]
        print("| %s | (not in the earlier bench) | %.1f (%.1f) | |" % (name, a[0], a[1]))
def lookups(path):
    calls = failing = 0
    for line in open(path):
        if any(call + "(" in line for call in ("stat", "lstat", "newfstatat", "statx")):
            calls += 1
            failing += " = -1 " in line
    return calls, failing
print("\n| 1,000 PDFs, one dry run | before: lookups (failing) | after: lookups (failing) |")
print("|---|---|---|")
for mode in ("unique", "overwrite"):
    b = lookups(os.path.join(work, "before-%s.strace" % mode))
    a = lookups(os.path.join(work, "after-%s.strace" % mode))
    print("| %s names | %d (%d) | %d (%d) |" % (mode, b[0], b[1], a[0], a[1]))
def repeated(side):
    return open(os.path.join(work, side + "-repeated.txt")).read().strip()
print("\n| one PDF picked 50,000 times, recipe dry run | before | after |")
print("|---|---|---|")
print("| wall time | %s | %s |" % (repeated("before"), repeated("after")))
PY
