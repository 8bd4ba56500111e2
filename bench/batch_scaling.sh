#!/usr/bin/env bash
# Times `xlsview --batch --format csv -j N` over many copies of one workbook, for N = 1 to 8, and
# prints each run's wall time, its speed-up over N = 1 and the speed-up per thread (the target is
# at least 0.8 per thread up to 8 threads).
#
#   bash bench/batch_scaling.sh BUILD_DIR [WORKBOOK] [COPIES]
#
# WORKBOOK defaults to the generated BIFF5 workbook (bench-biff5-16384.xls, 262,144 cells), COPIES
# to 96 (in a temporary folder). Each N runs RUNS times (default 3); the median counts.
set -u
[ $# -ge 1 ] || { echo "usage: bash bench/batch_scaling.sh BUILD_DIR [WORKBOOK] [COPIES]" >&2; exit 2; }
BUILD=$1
XLSVIEW=$BUILD/bin/xlsview
WORKBOOK=${2:-$BUILD/workbooks/bench-biff5-16384.xls}
COPIES=${3:-96}
RUNS=${RUNS:-3}
[ -x "$XLSVIEW" ] || { echo "batch_scaling.sh: $XLSVIEW is missing" >&2; exit 1; }
[ -f "$WORKBOOK" ] || { echo "batch_scaling.sh: no workbook $WORKBOOK (run xlsbenchgen)" >&2; exit 1; }
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
mkdir -p "$TMP/in"
WORKBOOK=$(cd "$(dirname "$WORKBOOK")" && pwd)/$(basename "$WORKBOOK")
# Hard links (copies across file systems): the batch converts a path once, and a symbolic link
# resolves to the same path.
for ((i = 1; i <= COPIES; i++)); do
  ln "$WORKBOOK" "$TMP/in/copy$i.xls" 2>/dev/null || cp "$WORKBOOK" "$TMP/in/copy$i.xls"
done

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
run() {  # N -> median wall seconds
  for ((r = 0; r < RUNS; r++)); do
    rm -rf "$TMP/out"
    local start end
    start=$(date +%s.%N)
    "$XLSVIEW" --batch --format csv -j "$1" --out "$TMP/out" "$TMP/in" >/dev/null 2>"$TMP/err" || { cat "$TMP/err" >&2; exit 1; }
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN {print b - a}'
  done | median
}

echo "xlsview --batch --format csv over $COPIES copies of $(basename "$WORKBOOK"), $(nproc) cores, median of $RUNS"
printf "  %3s %10s %10s %10s\n" N seconds speed-up per-thread
one=$(run 1)
for n in 1 2 3 4 5 6 7 8; do
  t=$([ "$n" = 1 ] && echo "$one" || run "$n")
  awk -v n="$n" -v t="$t" -v one="$one" 'BEGIN {printf "  %3d %10.3f %10.2f %10.2f\n", n, t, one / t, one / t / n}'
done
