# Sourced: tree_pss_kib PID prints the PSS in kB of a process and all its descendants (for a
# window: the program and WebKit's web and network processes).
tree_pss_kib() {
  local all=$1 queue=$1 next children parent total=0 one
  while [ -n "$queue" ]; do
    next=
    for parent in $queue; do
      children=$(cat /proc/"$parent"/task/*/children 2>/dev/null)
      next="$next $children"
    done
    queue=$(echo $next)
    all="$all $queue"
  done
  for one in $all; do
    total=$((total + $(awk '/^Pss:/ {sum += $2} END {print sum + 0}' "/proc/$one/smaps_rollup" 2>/dev/null || echo 0)))
  done
  echo "$total"
}
