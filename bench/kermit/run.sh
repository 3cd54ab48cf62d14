#!/usr/bin/env bash
# Kermit throughput over a pty pair: zt-xfer against C-Kermit and C-Kermit against itself, in
# both directions, in the same run; each side with the longest packets (9024) and the largest
# window (31) both support, and block check 3.
#   bench/kermit/run.sh [MEGABYTES (20)] [ROUNDS (3)]
# Builds zt-xfer in Release into $TELVANE_BENCH_BUILD (build/bench). Each case runs ROUNDS
# times, interleaved with the others; the best time of each counts. MB are 2^20 bytes.
# Needs C-Kermit (kermit) and socat.
set -euo pipefail
. "$(dirname "$0")/../rounds.sh"
top=$(cd "$(dirname "$0")/../.." && pwd)
build="${TELVANE_BENCH_BUILD:-$top/build/bench}"
mb="${1:-20}"
rounds="${2:-3}"
for tool in kermit socat; do
  command -v "$tool" >/dev/null || { echo "bench/kermit: $tool is missing" >&2; exit 2; }
done
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTELVANE_BENCH=ON -DTELVANE_TESTS=OFF \
  -DTELVANE_GUI=OFF -DTELVANE_SANITIZE=OFF >/dev/null
cmake --build "$build" --target zt-xfer -j"${TELVANE_JOBS:-4}" >/dev/null
xfer="$build/bin/zt-xfer"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
mkdir -p "$XDG_RUNTIME_DIR" rx
chmod 700 "$XDG_RUNTIME_DIR"
head -c $((mb * 1048576)) /dev/urandom >data.bin

# Our parameter words: packet length 9024, 10 attempts, block check 3, 10 s; window 31.
len=9024
p0=$(( ((len & 0x3FF) << 22) | (len >> 10) | (10 << 6) | (3 << 11) | (10 << 16) ))
ours="--param param0=$p0 --param param2=31"
ck="kermit -Y -q -i -e $len -v 31"
pty_ck="pty,raw,echo=0,setsid,ctty"
pty_zt="pty,raw,echo=0"

# One transfer of data.bin; prints the seconds it took.
run_case() {
  rm -f rx/*
  local t0 t1 a b
  case "$1" in
    ck-ck) a="EXEC:\"$ck -s $work/data.bin\",$pty_ck"; b="EXEC:\"$ck -r\",$pty_ck" ;;
    ck-zt) a="EXEC:\"$ck -s $work/data.bin\",$pty_ck"; b="EXEC:\"$xfer receive --protocol kermit $ours --dir $work/rx\",$pty_zt" ;;
    zt-ck) a="EXEC:\"$xfer send --protocol kermit $ours $work/data.bin\",$pty_zt"; b="EXEC:\"$ck -r\",$pty_ck" ;;
  esac
  t0=$EPOCHREALTIME
  (cd rx && eval socat "$a" "$b") 2>"$work/$1.err" || true
  t1=$EPOCHREALTIME
  local got
  got=$(find rx -maxdepth 1 -iname data.bin | head -1)
  if [ -z "$got" ] || ! cmp -s data.bin "$got"; then
    echo "bench/kermit: $1: the file arrived damaged or not at all" >&2
    cat "$work/$1.err" >&2
    exit 1
  fi
  elapsed "$t0" "$t1"
}

best_of "$rounds" ck-ck ck-zt zt-ck

rate() { awk -v mb="$mb" -v t="$1" 'BEGIN{printf "%.2f", mb / t}'; }
ratio() { awk -v ref="$1" -v t="$2" 'BEGIN{printf "%.2f", ref / t}'; }
echo "Kermit, $mb MB random over a pty pair, packets $len, window 31, block check 3 (best of $rounds):"
printf "  C-Kermit -> C-Kermit  %8.3f s  %7s MB/s\n" "${best[ck-ck]}" "$(rate "${best[ck-ck]}")"
printf "  C-Kermit -> zt-xfer   %8.3f s  %7s MB/s  ratio %s (target >= 1.0)\n" "${best[ck-zt]}" \
  "$(rate "${best[ck-zt]}")" "$(ratio "${best[ck-ck]}" "${best[ck-zt]}")"
printf "  zt-xfer  -> C-Kermit  %8.3f s  %7s MB/s  ratio %s (target >= 1.0)\n" "${best[zt-ck]}" \
  "$(rate "${best[zt-ck]}")" "$(ratio "${best[ck-ck]}" "${best[zt-ck]}")"
