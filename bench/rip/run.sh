#!/usr/bin/env bash
# Hostile RIPscrip lines through zt-replay (a real engine thread, the RIPscrip window's answers):
# "!|1K" followed by N bytes of "Z", and "!|" followed by N "L", for N from 16 KB to 256 KB (or
# the sizes given as ARGS, in KB). Prints the seconds and the cost per KB of each; target: the
# cost per KB of the longest line at most twice that of the shortest (time linear in the line).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build="${TELVANE_BENCH_BUILD:-$top/build/bench}"
replay="$build/bin/zt-replay"
[ -x "$replay" ] || { echo "bench/rip: $replay is missing (scripts/bench rip builds it)" >&2; exit 2; }
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(16 32 64 128 256)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for form in 1K L; do
  first=""
  last=""
  for kb in "${sizes[@]}"; do
    python3 - "$form" "$kb" "$work/in.bin" <<'PY'
import sys
form, kb, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
head, fill = (b"!|1K", b"Z") if form == "1K" else (b"!|", b"L")
with open(path, "wb") as f:
    f.write(head + fill * (kb * 1024) + b"\r\n\x1b[0m\x1b[H\x1b[2Jafter")
PY
    best=""
    for round in 1 2 3; do
      t0=$(date +%s.%N)
      out=$("$replay" --emulation RIPscrip "$work/in.bin" | head -1)
      t1=$(date +%s.%N)
      [ "$out" = after ] || { echo "bench/rip: the text after the line did not arrive ($form, $kb KB)" >&2; status=1; }
      s=$(python3 -c "print($t1 - $t0)")
      best=$(python3 -c "print(min(float('$s'), float('${best:-1e30}')))")
    done
    perkb=$(python3 -c "print('%.3f' % ($best * 1000 / $kb))")
    printf '%-4s %6s KB %8.3f s %8s ms/KB\n' "$form" "$kb" "$best" "$perkb"
    [ -n "$first" ] || first=$perkb
    last=$perkb
  done
  ratio=$(python3 -c "print('%.2f' % (float('$last') / max(float('$first'), 1e-9)))")
  if python3 -c "import sys; sys.exit(0 if float('$ratio') <= 2 else 1)"; then
    echo "$form: cost per KB, longest against shortest: ${ratio}x"
  else
    echo "$form: cost per KB, longest against shortest: ${ratio}x (above the 2x target)"
    status=1
  fi
done
exit $status
