#!/usr/bin/env bash
# Combining 200 small PDFs: the "pdf_merge" job through corvanthel-invoke, side by side with one
# plain `qpdf --empty --pages ... --` run over the same files. Rounds are interleaved (each round
# runs every row once, in turn) and medians are shown. Run on purpose, never in CI; for the
# two-core figure run it under `taskset -c 0,1`.
#
# usage: bench/pdf_merge_bench.sh [BIN_DIR] [ROUNDS] [BEFORE_BIN_DIR]
#   BIN_DIR         folder holding corvanthel-invoke and pdfcpu (default: build/dev/bin)
#   ROUNDS          timed rounds (default: 9)
#   BEFORE_BIN_DIR  another build's folder, whose job joins the rounds as one more row (an
#                   earlier commit, for a before/after figure from one run)
#
# The correctness check: the job's output has the bytes of the plain qpdf run's output, the
# trailer's /ID apart (qpdf makes a new one for every file it writes); so has the earlier build's.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
bin_dir="${1:-$here/build/dev/bin}"
rounds="${2:-9}"
before_dir="${3:-}"
files=200
invoke="$bin_dir/corvanthel-invoke"
[[ -x "$invoke" ]] || { echo "corvanthel-invoke not found in $bin_dir" >&2; exit 2; }
[[ -z "$before_dir" || -x "$before_dir/corvanthel-invoke" ]] ||
  { echo "corvanthel-invoke not found in $before_dir" >&2; exit 2; }
qpdf="$(command -v qpdf)" || { echo "qpdf is not installed" >&2; exit 2; }

work="$(mktemp -d "${TMPDIR:-/tmp}/pdf-merge-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/data" "$work/spy"
# The job writes its activity record here, never into the user's own data folder.
export CORVANTHEL_ACTIVITY_DIR="$work/data" LOCALAPPDATA="$work/data"

# One small single-page PDF; qpdf writes it with a correct cross-reference table.
seed="$work/seed-raw.pdf"
printf '%s\n' '%PDF-1.4' \
  '1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj' \
  '2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj' \
  '3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >> endobj' \
  '4 0 obj << /Length 17 >> stream' '0 0 m 100 100 l S' 'endstream endobj' \
  'trailer << /Size 5 /Root 1 0 R >>' '%%EOF' >"$seed"
"$qpdf" --warning-exit-0 "$seed" "$work/seed.pdf" 2>/dev/null
"$qpdf" --check "$work/seed.pdf" >/dev/null 2>&1 || { echo "could not make the seed PDF" >&2; exit 2; }
inputs=()
for i in $(seq -w 1 "$files"); do
  cp "$work/seed.pdf" "$work/in/page-$i.pdf"
  inputs+=("$work/in/page-$i.pdf")
done

json_inputs="$(printf '"%s",' "${inputs[@]}")"
json_inputs="[${json_inputs%,}]"

# $1: the folder of corvanthel-invoke; $2: the output.
job_in() {
  rm -f "$2"
  local request
  request=$(printf '{"request":{"tool_id":"pdf_merge","inputs":%s,"visual_inputs":[],"urls":[],"output":"%s","dry_run":false,"options":{}}}' \
    "$json_inputs" "$2")
  "$1/corvanthel-invoke" --wait-job start_job "$request" >/dev/null 2>&1
}
run_job() { job_in "$bin_dir" "$work/job-out.pdf"; }
# The floor of every job through corvanthel-invoke: a combine of two missing files, which ends
# before any helper runs (process start, job thread, activity record).
run_empty_job() {
  local request
  request=$(printf '{"request":{"tool_id":"pdf_merge","inputs":["%s","%s"],"visual_inputs":[],"urls":[],"output":"%s","dry_run":false,"options":{}}}' \
    "$work/gone-1.pdf" "$work/gone-2.pdf" "$work/empty-out.pdf")
  "$invoke" --wait-job start_job "$request" >/dev/null 2>&1 || true
}
run_before_job() { job_in "$before_dir" "$work/before-out.pdf"; }

run_plain_qpdf() {
  local out="$work/plain-out.pdf"
  rm -f "$out"
  local args=()
  for f in "${inputs[@]}"; do args+=("$f" 1-z); done
  "$qpdf" --warning-exit-0 --empty --pages "${args[@]}" -- "$out"
}

# The same one run with its page list in an argument file, as the job passes it.
printf '%s\n1-z\n' "${inputs[@]}" >"$work/pages.txt"
run_argfile_qpdf() {
  rm -f "$work/argfile-out.pdf"
  "$qpdf" --warning-exit-0 --empty --pages "@$work/pages.txt" -- "$work/argfile-out.pdf"
}

# The joins of the batched road (at most 64 files a run, then one join of the batches), run
# straight from the shell: what batching costs by itself.
run_batched_qpdf() {
  local batches=() args=() i f
  for ((i = 0; i < ${#inputs[@]}; i += 64)); do
    args=()
    for f in "${inputs[@]:i:64}"; do args+=("$f" 1-z); done
    "$qpdf" --warning-exit-0 --empty --pages "${args[@]}" -- "$work/batch-$i.pdf"
    batches+=("$work/batch-$i.pdf")
  done
  args=()
  for f in "${batches[@]}"; do args+=("$f" 1-z); done
  "$qpdf" --warning-exit-0 --empty --pages "${args[@]}" -- "$work/batched-out.pdf"
  rm -f "${batches[@]}"
}

# What a `qpdf --check` of the finished join would add (the job checks the end of each file it
# writes itself instead, which costs well under a millisecond).
run_qpdf_check() { "$qpdf" --check "$work/plain-out.pdf" >/dev/null; }

# The qpdf runs a job makes, counted by a stand-in that records each run and then runs qpdf.
cat >"$work/spy/qpdf" <<SPY
#!/bin/sh
echo run >>"$work/spy/runs"
exec "$qpdf" "\$@"
SPY
chmod 755 "$work/spy/qpdf"
qpdf_runs_of() {
  rm -f "$work/spy/runs"
  CORVANTHEL_TOOLS_DIR="$work/spy" job_in "$1" "$work/spy-out.pdf"
  wc -l <"$work/spy/runs"
}

labels=("pdf_merge job" "plain qpdf" "plain qpdf, @file" "qpdf, batches of 64" "qpdf --check of the join"
  "job ending before any helper")
commands=(run_job run_plain_qpdf run_argfile_qpdf run_batched_qpdf run_qpdf_check run_empty_job)
if [[ -n "$before_dir" ]]; then
  labels+=("pdf_merge job, before")
  commands+=(run_before_job)
fi

for c in "${commands[@]}"; do "$c"; done # warm-up, and the outputs the check compares
# Per round and row: wall and CPU (user + system, the row's helpers included) in microseconds.
declare -A wall cpu
TIMEFORMAT='%3R %3U %3S'
for ((r = 0; r < rounds; r++)); do
  for i in "${!commands[@]}"; do
    { time "${commands[$i]}" 2>/dev/null; } 2>"$work/time"
    read -r real user system <"$work/time"
    wall[$i]+="$(awk -v v="$real" 'BEGIN { printf "%d", v * 1e6 }') "
    cpu[$i]+="$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%d", (u + s) * 1e6 }') "
  done
done

median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
least() { tr ' ' '\n' <<<"$1" | grep . | sort -n | head -1; }

# Other work on the machine stretches wall times: the load average says how much there was.
printf 'Combining %d small PDFs: %d interleaved rounds on %s core(s), load average %s\n\n' \
  "$files" "$rounds" "$(nproc)" "$(cut -d ' ' -f 1-3 /proc/loadavg)"
printf '%-30s %10s %8s %10s %8s %10s\n' "run" "wall ms" "/ plain" "CPU ms" "/ plain" "best ms"
plain_wall=$(median "${wall[1]}")
plain_cpu=$(median "${cpu[1]}")
for i in "${!commands[@]}"; do
  awk -v l="${labels[$i]}" -v w="$(median "${wall[$i]}")" -v c="$(median "${cpu[$i]}")" \
    -v b="$(least "${wall[$i]}")" -v pw="$plain_wall" -v pc="$plain_cpu" \
    'BEGIN { printf "%-30s %10.1f %7.2fx %10.1f %7.2fx %10.1f\n", l, w / 1000, w / pw, c / 1000, c / pc, b / 1000 }'
done
echo
printf 'qpdf runs per job: %s' "$(qpdf_runs_of "$bin_dir")"
[[ -z "$before_dir" ]] || printf ', before: %s' "$(qpdf_runs_of "$before_dir")"
echo

# The correctness check: the same bytes apart from the trailer's /ID.
without_id() { perl -0777 -pe 's{/ID \[<[0-9a-f]*><[0-9a-f]*>\]}{/ID []}g' "$1"; }
same_bytes() { cmp -s <(without_id "$1") <(without_id "$2"); }
status=0
check() {
  if same_bytes "$work/plain-out.pdf" "$2"; then
    printf 'same bytes as plain qpdf, /ID apart: %s (%s pages)\n' "$1" "$("$qpdf" --show-npages "$2")"
  else
    printf 'DIFFERENT bytes from plain qpdf: %s\n' "$1"
    status=1
  fi
}
check "pdf_merge job" "$work/job-out.pdf"
check "qpdf, batches of 64" "$work/batched-out.pdf"
[[ -z "$before_dir" ]] || check "pdf_merge job, before" "$work/before-out.pdf"
awk -v a="$(median "${wall[0]}")" -v b="$plain_wall" \
  'BEGIN { printf "job / plain qpdf (median wall): %.2fx (target: at most 1.3x)\n", a / b }'
exit "$status"
