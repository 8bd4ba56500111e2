#!/usr/bin/env bash
# Times `xlsview --batch --format csv -j N` over many copies of one workbook, for N = 1 to 8, and
# prints each run's wall time, its speed-up over N = 1 and the speed-up per thread (the target is
# at least 0.9 per thread up to 8 threads).
#
#   bash bench/batch_scaling.sh BUILD_DIR [WORKBOOK] [COPIES]
#
# WORKBOOK defaults to the generated BIFF5 workbook (bench-biff5-16384.xls, 262,144 cells), COPIES
# to 96 (in a temporary folder). RUNS rounds (default 3) each time N = 1 to 8 once, one after
# another, so that a slow minute of the machine falls on one round rather than on one N. The
# speed-up is worked out per round against that round's N = 1; the median over the rounds counts,
# and the range of the per-thread figure over the rounds is the spread.
#
# PROCESSES=1 also times, for each N, the same files shared out round-robin among N separate
# single-threaded processes (`xlsview --batch -j 1` each) started at once. Separate processes share
# nothing but the machine, so their per-process figure is what this machine gives N independent
# jobs: when the threads of one batch scale as well as that, nothing in the batch holds them back.
set -u
[ $# -ge 1 ] || { echo "usage: bash bench/batch_scaling.sh BUILD_DIR [WORKBOOK] [COPIES]" >&2; exit 2; }
BUILD=$1
XLSVIEW=$BUILD/bin/xlsview
WORKBOOK=${2:-$BUILD/workbooks/bench-biff5-16384.xls}
COPIES=${3:-96}
RUNS=${RUNS:-3}
PROCESSES=${PROCESSES:-0}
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

once() {  # N -> wall seconds of one run
  rm -rf "$TMP/out"
  local start end
  start=$(date +%s.%N)
  "$XLSVIEW" --batch --format csv -j "$1" --out "$TMP/out" "$TMP/in" >/dev/null 2>"$TMP/err" || { cat "$TMP/err" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN {print b - a}'
}

apart() {  # N -> wall seconds of N single-threaded processes sharing the files
  rm -rf "$TMP/out"
  local start end k i
  local -a share
  for ((k = 0; k < $1; k++)); do share[k]=""; done
  i=0
  for f in "$TMP"/in/*.xls; do
    share[i % $1]+="$f "
    i=$((i + 1))
  done
  start=$(date +%s.%N)
  for ((k = 0; k < $1; k++)); do
    # shellcheck disable=SC2086  # the share is a list of paths without spaces
    "$XLSVIEW" --batch --format csv -j 1 --out "$TMP/out/p$k" ${share[k]} >/dev/null 2>"$TMP/err$k" &
  done
  wait
  end=$(date +%s.%N)
  for ((k = 0; k < $1; k++)); do
    [ -s "$TMP/err$k" ] && { cat "$TMP/err$k" >&2; exit 1; }
  done
  awk -v a="$start" -v b="$end" 'BEGIN {print b - a}'
}

echo "xlsview --batch --format csv over $COPIES copies of $(basename "$WORKBOOK"), $(nproc) cores, $RUNS rounds"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((r = 1; r <= RUNS; r++)); do
  for n in 1 2 3 4 5 6 7 8; do
    if [ "$PROCESSES" = 1 ]; then
      echo "$r $n $(once "$n") $(apart "$n")"
    else
      echo "$r $n $(once "$n")"
    fi
  done
done >"$TMP/times"
if [ "$PROCESSES" = 1 ]; then
  printf "  %3s %10s %10s %10s %17s %12s %12s\n" N seconds speed-up per-thread "per-thread range" \
    "processes s" per-process
else
  printf "  %3s %10s %10s %10s %17s\n" N seconds speed-up per-thread "per-thread range"
fi
awk '
  { t[$1, $2] = $3; if (NF > 3) q[$1, $2] = $4; rounds = $1 > rounds ? $1 : rounds }
  function median(a, k,   i, j, x) {  # of a[1..k]
    for (i = 2; i <= k; ++i) { x = a[i]; for (j = i - 1; j >= 1 && a[j] > x; --j) a[j + 1] = a[j]; a[j + 1] = x }
    return k % 2 ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2
  }
  END {
    for (n = 1; n <= 8; ++n) {
      lo = 1e9; hi = 0
      for (r = 1; r <= rounds; ++r) {
        w[r] = t[r, n]; s[r] = t[r, 1] / t[r, n]; p = s[r] / n
        if (p < lo) lo = p
        if (p > hi) hi = p
      }
      ms = median(s, rounds)
      printf "  %3d %10.3f %10.2f %10.2f %8.2f - %5.2f", n, median(w, rounds), ms, ms / n, lo, hi
      if ((1, n) in q) {
        # against the threads of the same round at N = 1, so both columns share one base
        for (r = 1; r <= rounds; ++r) { v[r] = q[r, n]; u[r] = t[r, 1] / q[r, n] / n }
        printf " %12.3f %12.2f", median(v, rounds), median(u, rounds)
      }
      printf "\n"
    }
  }' "$TMP/times"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
