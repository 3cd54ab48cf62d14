#!/usr/bin/env bash
# Start-up benchmark of ZT32 on the offscreen platform: the time from the process start to
# the main frame shown, and the resident memory then, over repeated runs on a fresh data
# folder each time. Targets: under 300 ms and under 60 MB.
# Usage: zt32_startup.sh [path/to/ZT32] [runs]
set -euo pipefail
top=$(cd "$(dirname "$0")/../../.." && pwd)
zt32=${1:-$top/build/release/bin/ZT32}
runs=${2:-20}
[ -x "$zt32" ] || { echo "no ZT32 at $zt32 (build it first)"; exit 1; }
export QT_QPA_PLATFORM=offscreen TV_EXIT_AFTER_SHOW=1
times=(); rss=()
for i in $(seq "$runs"); do
  tmp=$(mktemp -d)
  export XDG_RUNTIME_DIR=$tmp/run XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data
  mkdir -p "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
  start=$(date +%s%N)
  line=$("$zt32" 2>/dev/null | grep zt32-shown-ns || true)
  rm -rf "$tmp"
  [ -n "$line" ] || { echo "run $i: the frame was not shown"; exit 1; }
  shown=$(echo "$line" | awk '{print $2}')
  times+=($(( (shown - start) / 1000000 )))
  rss+=($(echo "$line" | awk '{print $4}'))
done
sorted=$(printf '%s\n' "${times[@]}" | sort -n)
median=$(echo "$sorted" | awk -v n="$runs" 'NR==int((n+1)/2)')
worst=$(echo "$sorted" | tail -1)
maxrss=$(printf '%s\n' "${rss[@]}" | sort -n | tail -1)
echo "ZT32 start-up over $runs runs: median ${median} ms, worst ${worst} ms (target < 300 ms)"
echo "resident memory after start-up: at most $((maxrss / 1024)) MB (target < 60 MB)"
[ "$median" -lt 300 ] && [ "$maxrss" -lt $((60 * 1024)) ]
