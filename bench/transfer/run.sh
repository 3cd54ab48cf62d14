#!/usr/bin/env bash
# Transfer throughput: zt-xfer against lrzsz and lrzsz against itself, over a socketpair
# (socat EXEC:... EXEC:...), in both directions, in the same run; then the CPU time zt-xfer
# spends while its peer is slow.
#   bench/transfer/run.sh [MEGABYTES (50)] [ROUNDS (3)]
# Builds zt-xfer in Release into $TELVANE_BENCH_BUILD (build/bench). Each case runs ROUNDS
# times, interleaved with the others; the best time of each counts. MB are 2^20 bytes.
# Needs lrzsz (sz, rz), socat and python3.
set -euo pipefail
. "$(dirname "$0")/../rounds.sh"
top=$(cd "$(dirname "$0")/../.." && pwd)
build="${TELVANE_BENCH_BUILD:-$top/build/bench}"
mb="${1:-50}"
rounds="${2:-3}"
for tool in sz rz socat python3; do
  command -v "$tool" >/dev/null || { echo "bench/transfer: $tool is missing" >&2; exit 2; }
done
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTELVANE_BENCH=ON -DTELVANE_TESTS=OFF \
  -DTELVANE_GUI=OFF -DTELVANE_SANITIZE=OFF >/dev/null
cmake --build "$build" --target zt-xfer -j"${TELVANE_JOBS:-4}" >/dev/null
xfer="$build/bin/zt-xfer"
relay="$top/bench/transfer/slow_relay.py"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c $((mb * 1048576)) /dev/urandom >data.bin
head -c 1048576 /dev/urandom >slow.bin
mkdir rx
# rz writes into its current folder.
cat >rz-in <<'SH'
#!/bin/sh
cd "$1" && exec rz -q -y
SH
# Runs a command and writes its user and system CPU seconds to the file $1.
cat >cpu-of <<'SH'
#!/bin/sh
out=$1
shift
exec /usr/bin/time -o "$out" -f "%U %S" "$@"
SH
chmod +x rz-in cpu-of

sender_of() {  # the sending side of a case
  case "$1" in
    sz-rz | sz-zt) echo "sz -q $2" ;;
    zt-rz) echo "$xfer send --protocol zmodem $2" ;;
  esac
}
receiver_of() {
  case "$1" in
    sz-rz | zt-rz) echo "./rz-in rx" ;;
    sz-zt) echo "$xfer receive --protocol zmodem --dir rx" ;;
  esac
}

# One transfer of data.bin; prints the seconds it took.
run_case() {
  rm -f rx/data.bin
  local t0 t1
  t0=$EPOCHREALTIME
  socat EXEC:"$(sender_of "$1" data.bin)" EXEC:"$(receiver_of "$1")" 2>"$work/$1.err"
  t1=$EPOCHREALTIME
  if ! cmp -s data.bin rx/data.bin; then
    echo "bench/transfer: $1: the file arrived damaged or not at all" >&2
    cat "$work/$1.err" >&2
    exit 1
  fi
  elapsed "$t0" "$t1"
}

best_of "$rounds" sz-rz sz-zt zt-rz

rate() { awk -v mb="$mb" -v t="$1" 'BEGIN{printf "%.1f", mb / t}'; }
echo "ZMODEM, $mb MB of random data over a socketpair (best of $rounds):"
printf '  %-36s %7.3f s %8s MB/s\n' "sz -> rz (lrzsz itself)" "${best[sz-rz]}" "$(rate "${best[sz-rz]}")"
printf '  %-36s %7.3f s %8s MB/s  %sx of sz -> rz\n' "sz -> zt-xfer (receiving)" "${best[sz-zt]}" \
  "$(rate "${best[sz-zt]}")" "$(awk -v a="${best[sz-rz]}" -v b="${best[sz-zt]}" 'BEGIN{printf "%.2f", a / b}')"
printf '  %-36s %7.3f s %8s MB/s  %sx of sz -> rz\n' "zt-xfer -> rz (sending)" "${best[zt-rz]}" \
  "$(rate "${best[zt-rz]}")" "$(awk -v a="${best[sz-rz]}" -v b="${best[zt-rz]}" 'BEGIN{printf "%.2f", a / b}')"
echo "  target: at least 0.90x in each direction"

# A slow peer: 1 MB at 256 KB/s through a relay; zt-xfer's CPU time over the wall time.
slow() {  # $1 receive|send
  rm -f rx/slow.bin
  local t0 t1
  t0=$EPOCHREALTIME
  if [ "$1" = receive ]; then
    socat EXEC:"sz -q slow.bin" \
      EXEC:"python3 $relay 262144 in ./cpu-of $work/cpu.txt $xfer receive --protocol zmodem --dir rx" 2>/dev/null
  else
    socat EXEC:"python3 $relay 262144 out ./cpu-of $work/cpu.txt $xfer send --protocol zmodem slow.bin" \
      EXEC:"./rz-in rx" 2>/dev/null
  fi
  t1=$EPOCHREALTIME
  cmp -s slow.bin rx/slow.bin || { echo "bench/transfer: slow $1: the file arrived damaged" >&2; exit 1; }
  read -r user sys <"$work/cpu.txt"
  awk -v w="$1" -v t0="$t0" -v t1="$t1" -v u="$user" -v s="$sys" \
    'BEGIN{printf "  %-36s %7.2f s wall, %.2f s CPU (%.1f%%)\n", "zt-xfer " w ", peer at 256 KB/s", t1 - t0, u + s, 100 * (u + s) / (t1 - t0)}'
}
echo "CPU time while the peer is slow:"
slow receive
slow send
