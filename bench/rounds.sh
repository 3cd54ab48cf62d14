# Shared by the transfer benchmarks: best_of ROUNDS CASE... runs `run_case CASE` (the caller's
# function, printing the seconds one transfer took) ROUNDS times for each case, the cases
# interleaved, and keeps the best time of each in the associative array `best`.
declare -gA best
best_of() {
  local rounds="$1" r c t
  shift
  for ((r = 0; r < rounds; ++r)); do
    for c in "$@"; do
      t=$(run_case "$c")
      if [ -z "${best[$c]:-}" ] || awk -v a="$t" -v b="${best[$c]}" 'BEGIN{exit !(a < b)}'; then best[$c]=$t; fi
    done
  done
}

# elapsed T0 T1: the seconds between two $EPOCHREALTIME readings, to four places.
elapsed() { echo "$1 $2" | awk '{printf "%.4f\n", $2 - $1}'; }
