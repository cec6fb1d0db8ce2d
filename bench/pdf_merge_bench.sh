#!/usr/bin/env bash
# Combining 200 small PDFs: the "pdf_merge" job through corvanthel-invoke, side by side with one
# plain `qpdf --empty --pages ... --` run over the same files. Run on purpose, never in CI.
#
# usage: bench/pdf_merge_bench.sh [BIN_DIR] [ROUNDS]
#   BIN_DIR  folder holding corvanthel-invoke and pdfcpu (default: build/dev/bin)
#   ROUNDS   timed runs of each (default: 5)
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
bin_dir="${1:-$here/build/dev/bin}"
rounds="${2:-5}"
files=200
invoke="$bin_dir/corvanthel-invoke"
[[ -x "$invoke" ]] || { echo "corvanthel-invoke not found in $bin_dir" >&2; exit 2; }
command -v qpdf >/dev/null || { echo "qpdf is not installed" >&2; exit 2; }

work="$(mktemp -d "${TMPDIR:-/tmp}/pdf-merge-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/data"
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
qpdf --warning-exit-0 "$seed" "$work/seed.pdf" 2>/dev/null
qpdf --check "$work/seed.pdf" >/dev/null 2>&1 || { echo "could not make the seed PDF" >&2; exit 2; }
inputs=()
for i in $(seq -w 1 "$files"); do
  cp "$work/seed.pdf" "$work/in/page-$i.pdf"
  inputs+=("$work/in/page-$i.pdf")
done

json_inputs="$(printf '"%s",' "${inputs[@]}")"
json_inputs="[${json_inputs%,}]"

run_job() {
  local out="$work/job-out.pdf"
  rm -f "$out"
  local request
  request=$(printf '{"request":{"tool_id":"pdf_merge","inputs":%s,"visual_inputs":[],"urls":[],"output":"%s","dry_run":false,"options":{}}}' \
    "$json_inputs" "$out")
  "$invoke" --wait-job start_job "$request" >/dev/null 2>&1
}

run_plain_qpdf() {
  local out="$work/plain-out.pdf"
  rm -f "$out"
  local args=()
  for f in "${inputs[@]}"; do args+=("$f" 1-z); done
  qpdf --warning-exit-0 --empty --pages "${args[@]}" -- "$out"
}

# The same joins the job makes (batches of at most 64 files, then one join of the batches),
# run straight from the shell: what batching costs by itself.
run_batched_qpdf() {
  local batches=() args=() i f
  for ((i = 0; i < ${#inputs[@]}; i += 64)); do
    args=()
    for f in "${inputs[@]:i:64}"; do args+=("$f" 1-z); done
    qpdf --warning-exit-0 --empty --pages "${args[@]}" -- "$work/batch-$i.pdf"
    batches+=("$work/batch-$i.pdf")
  done
  args=()
  for f in "${batches[@]}"; do args+=("$f" 1-z); done
  qpdf --warning-exit-0 --empty --pages "${args[@]}" -- "$work/batched-out.pdf"
  rm -f "${batches[@]}"
}

# What checking each join the job writes with `qpdf --check` would add (the job checks the
# end of each written file itself instead, which costs well under a millisecond).
run_qpdf_checks() {
  local i f args=()
  for ((i = 0; i < ${#inputs[@]}; i += 64)); do
    args=()
    for f in "${inputs[@]:i:64}"; do args+=("$f" 1-z); done
    [[ -f "$work/check-$i.pdf" ]] ||
      qpdf --warning-exit-0 --empty --pages "${args[@]}" -- "$work/check-$i.pdf"
    qpdf --check "$work/check-$i.pdf" >/dev/null
  done
  qpdf --check "$work/batched-out.pdf" >/dev/null
}

# Milliseconds of one call, to the millisecond.
time_once() {
  local start end
  start=$(date +%s%N)
  "$@"
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

measure() {
  local label="$1"
  shift
  local best=0 total=0 ms
  "$@" # warm-up
  for _ in $(seq 1 "$rounds"); do
    ms=$(time_once "$@")
    total=$((total + ms))
    if ((best == 0 || ms < best)); then best=$ms; fi
  done
  printf '%-28s %10d %10d\n' "$label" "$best" $((total / rounds))
  eval "${label//[^a-z]/_}_best=$best"
}

printf 'Combining %d small PDFs, %d rounds each\n\n' "$files" "$rounds"
printf '%-28s %10s %10s\n' "run" "best ms" "mean ms"
measure "pdf_merge job" run_job
measure "plain qpdf" run_plain_qpdf
measure "qpdf, same batches" run_batched_qpdf
measure "qpdf --check of the joins" run_qpdf_checks
pages_job=$(qpdf --show-npages "$work/job-out.pdf")
pages_plain=$(qpdf --show-npages "$work/plain-out.pdf")
echo
printf 'pages: job %s, plain qpdf %s\n' "$pages_job" "$pages_plain"
awk -v a="$pdf_merge_job_best" -v b="$plain_qpdf_best" \
  'BEGIN { if (b > 0) printf "job / plain qpdf (best): %.2fx (target: at most 1.5x)\n", a / b }'
