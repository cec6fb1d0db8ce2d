#!/bin/sh
# The duplicate finder side by side with what a user would run instead, in one run:
#   1. a seeded tree (bench/duplicates_tree.py: about 200,000 paths and 10 GB by default, in
#      four top-level folders) scanned by our job (action report) and by jdupes, fdupes and
#      rmlint, warm; runs interleaved (the order turns each round), each ratio taken within
#      one round, medians of wall and CPU time and of peak memory (largest resident set)
#      (targets: at most 0.5x jdupes's wall, 1.0x its CPU and 1.0x its peak memory);
#   2. our report checked against the tree's truth (target: the truth plus one group of the
#      empty files); with --before, a second build (say, of the previous commit, from
#      bench/baseline_build.sh) is timed in the same rounds and its report must hold the same
#      groups in the same order;
#   3. hash_open_file on one large file beside `b3sum --no-mmap --num-threads 1`
#      (target: within 10%).
# Run on purpose, never in CI.
#
#   bench/duplicate_file_finder_bench.sh [--before OTHER_BUILD_DIR] [BUILD_DIR] [PATHS] [BYTES]
#
# BUILD_DIR (default build/bench) is configured with the benchmarks on and built here. ROUNDS
# (default 3) sets the timed rounds; CPUS (say 0,1) pins every timed program to those cores
# with taskset; OTHERS (default "jdupes fdupes rmlint") names the other finders timed. With
# DUPLICATES_TREE set to a tree this generator wrote before, that tree is used as it is.
set -eu

before_dir=
if [ "${1:-}" = --before ]; then
  before_dir=${2:?--before needs a build folder}
  shift 2
fi
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$source_dir/build/bench}
paths=${2:-200000}
bytes=${3:-10e9}
rounds=${ROUNDS:-3}
others=${OTHERS:-jdupes fdupes rmlint}
for tool in python3 b3sum $others; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 2; }
done
pin=
if [ -n "${CPUS:-}" ]; then
  pin="taskset -c $CPUS"
fi

build_log="${TMPDIR:-/tmp}/duplicates-bench-build.log"
if ! { cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release \
         -DCORVANTHEL_BUILD_SHELL=OFF -DCORVANTHEL_BUILD_TESTS=OFF -DCORVANTHEL_BUILD_BENCH=ON &&
       cmake --build "$build_dir" -j4 --target corvanthel-invoke content_hash_bench; } >"$build_log" 2>&1; then
  echo "build failed; see $build_log" >&2
  exit 1
fi
if [ -n "$before_dir" ] && [ ! -x "$before_dir/bin/corvanthel-invoke" ]; then
  echo "corvanthel-invoke not found in $before_dir/bin; build it first." >&2
  exit 2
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
# job NAME BUILD_DIR: a script that runs one scan with that build.
job() {
  cat > "$work/$1.sh" <<SCRIPT
#!/bin/sh
CORVANTHEL_ACTIVITY_DIR="$work/data-$1" exec $pin "$2/bin/corvanthel-invoke" --wait-job start_job "\$(cat "$work/request.json")" 2>/dev/null
SCRIPT
  chmod +x "$work/$1.sh"
}
report_of() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["result"]["output_path"])' "$1"; }

job ours "$build_dir"
"$work/ours.sh" > "$work/ours.json"
report=$(report_of "$work/ours.json")
python3 "$source_dir/bench/duplicates_tree.py" --check "$tree" "$report" ||
  { echo "the report is not the tree's true groups plus the empty files: $report" >&2; exit 1; }
set -- "corvanthel=$work/ours.sh"
same_as_before=
if [ -n "$before_dir" ]; then
  job before "$before_dir"
  "$work/before.sh" > "$work/before.json"
  # The groups and their order, the header lines aside.
  if [ "$(sed 1,3d "$report" | md5sum)" = "$(sed 1,3d "$(report_of "$work/before.json")" | md5sum)" ]; then
    same_as_before=yes
  else
    same_as_before=NO
  fi
  set -- "$@" "before=$work/before.sh"
fi
for other in $others; do
  case $other in
    jdupes) set -- "$@" "jdupes=$pin jdupes -r -q $tops" ;;
    fdupes) set -- "$@" "fdupes=$pin fdupes -r -q $tops" ;;
    rmlint) set -- "$@" "rmlint=$pin rmlint -T df -o json:$work/rmlint.json $tops" ;;
  esac
done
python3 "$source_dir/bench/interleaved_runs.py" --rounds "$rounds" --json "$work/finders.json" "$@"

big=$(find "$tree" -type f -printf '%s %p\n' | sort -n | tail -1 | cut -d' ' -f2-)
python3 "$source_dir/bench/interleaved_runs.py" --rounds 5 --json "$work/hash.json" \
  "hash_open_file=$pin $hash_bench '$big'" \
  "b3sum=$pin b3sum --no-mmap --num-threads 1 '$big'"

python3 - "$work/finders.json" "$work/hash.json" "$big" "${CPUS:-all}" \
  "$(uptime | sed 's/.*load average: //')" "$same_as_before" <<'PY'
import json, os, statistics, sys
finders = json.load(open(sys.argv[1]))
hashes = json.load(open(sys.argv[2]))
def per_round(times, name, other, key):
    return statistics.median(a / b for a, b in zip(times[name][key], times[other][key]))
print("cores: %s; load average after: %s" % (sys.argv[4], sys.argv[5]))
base = "jdupes" if "jdupes" in finders else "corvanthel"
print("| program | median s | cpu s | peak MiB | x %s wall | x %s cpu | x %s peak |" %
      (base, base, base))
print("|---|---|---|---|---|---|---|")
for name, figures in finders.items():
    print("| %s | %.2f | %.2f | %.1f | %.2f | %.2f | %.2f |" % (
        name, figures["wall"], figures["cpu"], figures["peak_kib"] / 1024,
        per_round(finders, name, base, "walls"), per_round(finders, name, base, "cpus"),
        per_round(finders, name, base, "peaks_kib")))
if sys.argv[6]:
    print("\nreport groups the same as the other build's, in the same order: %s" % sys.argv[6])
size = os.path.getsize(sys.argv[3]) / 2**20
print("\n| one file of %.0f MiB | median s | x b3sum |" % size)
print("|---|---|---|")
for name, figures in hashes.items():
    print("| %s | %.3f | %.2f |" % (name, figures["wall"], per_round(hashes, name, "b3sum", "walls")))
PY
