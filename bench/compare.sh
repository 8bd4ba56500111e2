#!/usr/bin/env bash
# Times, side by side on the same files, `xlsview --format csv FILE` against the other readers of
# these files that are installed, and the record-walk floor. For each file and reader it prints the
# median wall time, cells per second, peak RSS and the ratio of the reader's time to ours.
#
#   bash bench/compare.sh BUILD_DIR [FILE...]
#
# BUILD_DIR is a build with -DXLS_BUILD_BENCH=ON (bin/xlsview, bin/xls_floor, bin/xlsbenchgen,
# bin/freexl_dump). Without FILE arguments the generated workbooks in BUILD_DIR/workbooks are used
# (generated first when missing). RUNS (default 5) sets the timed runs per reader and file, after
# one warm-up run. PIN=N runs every reader on CPU N (taskset), which steadies the ratios on a
# shared machine whose CPUs do not all run at the same speed. Readers that are not installed, or
# that fail on a file, are skipped with a message.
set -u

usage() {
  echo "usage: bash bench/compare.sh BUILD_DIR [FILE...]" >&2
  exit 2
}
[ $# -ge 1 ] || usage
BUILD=$(cd "$1" 2>/dev/null && pwd) || usage
shift
HERE=$(cd "$(dirname "$0")" && pwd)
BIN=$BUILD/bin
RUNS=${RUNS:-5}
PY=/usr/bin/python3
[ -x "$PY" ] || PY=python3

for need in xlsview xls_floor; do
  if [ ! -x "$BIN/$need" ]; then
    echo "compare.sh: $BIN/$need is missing (build with -DXLS_BUILD_BENCH=ON)" >&2
    exit 1
  fi
done

WORKBOOKS=$BUILD/workbooks
MANIFEST=$WORKBOOKS/MANIFEST.txt
if [ $# -eq 0 ]; then
  if [ ! -s "$MANIFEST" ]; then
    mkdir -p "$WORKBOOKS"
    "$BIN/xlsbenchgen" "$WORKBOOKS" >"$MANIFEST" || exit 1
  fi
  set -- "$WORKBOOKS/bench-biff8-65536.xls" "$WORKBOOKS/bench-biff8-1000.xls" \
    "$WORKBOOKS/bench-biff5-16384.xls" "$WORKBOOKS/bench-biff2-16384.xls"
fi

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

# ---- The readers ----
# Each entry: name, then the command with FILE where the workbook goes. Output goes to /dev/null
# (or to a scratch folder for the converters that write files).
READERS=()
PREFIX=
if [ -n "${PIN:-}" ]; then
  command -v taskset >/dev/null || { echo "compare.sh: PIN needs taskset (util-linux)" >&2; exit 1; }
  PREFIX="taskset -c $PIN "
fi
add() { READERS+=("$1"$'\t'"$PREFIX$2"); }
add "xlsview (ours)" "$BIN/xlsview --format csv FILE"
if command -v xls2csv >/dev/null; then add "xls2csv (catdoc)" "xls2csv FILE"; else
  echo "skipped: xls2csv (apt-get install catdoc)"; fi
if command -v ssconvert >/dev/null; then
  add "ssconvert (Gnumeric)" "ssconvert --export-type=Gnumeric_stf:stf_csv FILE $TMP/ssconvert.csv"
else echo "skipped: ssconvert (apt-get install gnumeric)"; fi
if command -v soffice >/dev/null; then
  add "LibreOffice headless" \
    "soffice --headless --norestore -env:UserInstallation=file://$TMP/lo-profile --convert-to csv --outdir $TMP/lo FILE"
else echo "skipped: LibreOffice (apt-get install libreoffice-calc-nogui)"; fi
if [ -x "$BIN/freexl_dump" ]; then add "FreeXL reader" "$BIN/freexl_dump FILE"; else
  echo "skipped: FreeXL reader (apt-get install libfreexl-dev, then rebuild)"; fi
if "$PY" -c "import xlrd" 2>/dev/null; then add "python3-xlrd" "$PY $HERE/xlrd_dump.py FILE"; else
  echo "skipped: python3-xlrd (apt-get install python3-xlrd)"; fi
add "floor (record walk)" "$BIN/xls_floor FILE"

# ---- Measuring ----

# Median wall time in seconds of RUNS runs of the command (after one warm-up run).
median_time() {
  if command -v hyperfine >/dev/null; then
    hyperfine --shell=none --style=none --warmup 1 --runs "$RUNS" \
      --export-json "$TMP/h.json" "$1" >/dev/null 2>&1 || return 1
    "$PY" -c 'import json,sys; print("%.6f" % json.load(open(sys.argv[1]))["results"][0]["median"])' \
      "$TMP/h.json"
  else
    # shellcheck disable=SC2086
    $1 >/dev/null 2>&1 || return 1
    for _ in $(seq "$RUNS"); do
      # shellcheck disable=SC2086
      /usr/bin/time -o "$TMP/t" -f %e $1 >/dev/null 2>&1 || return 1
      cat "$TMP/t"
    done | sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'
  fi
}

# Peak resident set in KiB of one run (the largest process of the run).
peak_rss() {
  # shellcheck disable=SC2086
  /usr/bin/time -o "$TMP/rss" -f %M $1 >/dev/null 2>&1 || return 1
  tail -n 1 "$TMP/rss"
}

# Cells in the workbook: the generator's count, else the non-empty fields of our CSV.
cells_of() {
  local name
  name=$(basename "$1")
  local n
  n=$(awk -v f="$name" '$1 == f { for (i = 2; i <= NF; ++i) if ($i ~ /^cells=/) print substr($i, 7) }' \
    "$(dirname "$1")/MANIFEST.txt" 2>/dev/null)
  if [ -n "$n" ]; then echo "$n"; return; fi
  "$BIN/xlsview" --format csv "$1" 2>/dev/null |
    "$PY" -c 'import csv,sys; print(sum(1 for row in csv.reader(sys.stdin) for f in row if f != ""))'
}

echo "machine: $(nproc) cores, $(uname -m); runs per reader: $RUNS (median), one warm-up run${PIN:+; every reader on CPU $PIN}"
for file in "$@"; do
  if [ ! -r "$file" ]; then
    echo "skipped: $file (cannot read)"
    continue
  fi
  cells=$(cells_of "$file")
  bytes=$(stat -c %s "$file")
  echo
  printf '%s: %s cells, %.1f MiB\n' "$(basename "$file")" "$cells" "$(echo "$bytes / 1048576" | bc -l)"
  printf '  %-22s %10s %14s %10s %12s\n' "reader" "median s" "cells/s" "peak MiB" "time/ours"
  ours=""
  floor=""
  best_other=""
  best_name=""
  ours_rss=""
  for entry in "${READERS[@]}"; do
    name=${entry%%$'\t'*}
    template=${entry#*$'\t'}
    cmd=${template//FILE/$file}
    rm -rf "$TMP/lo" "$TMP/ssconvert.csv"
    # One check run: a reader that fails on this file, or writes nothing for it, is skipped.
    # shellcheck disable=SC2086
    if ! $cmd >"$TMP/out" 2>"$TMP/err"; then
      printf '  %-22s skipped: fails on this file (%s)\n' "$name" "$(head -c 60 "$TMP/err" | tr '\n' ' ')"
      continue
    fi
    written=$(cat "$TMP/out" "$TMP/ssconvert.csv" "$TMP"/lo/* 2>/dev/null | wc -c)
    if [ "$written" -eq 0 ]; then
      printf '  %-22s skipped: no output for this file (%s)\n' "$name" "$(head -c 60 "$TMP/err" | tr '\n' ' ')"
      continue
    fi
    t=$(median_time "$cmd") || { printf '  %-22s skipped: timing failed\n' "$name"; continue; }
    rss=$(peak_rss "$cmd") || rss=0
    rate=$(echo "$cells / $t" | bc -l)
    if [ -z "$ours" ]; then ours=$t; ours_rss=$rss; fi
    ratio=$(echo "$t / $ours" | bc -l)
    printf '  %-22s %10.4f %14.0f %10.1f %11.2fx\n' "$name" "$t" "$rate" "$(echo "$rss / 1024" | bc -l)" "$ratio"
    case $name in
      "xlsview (ours)") ;;
      floor*) floor=$t ;;
      *)
        if [ -z "$best_other" ] || [ "$(echo "$t < $best_other" | bc -l)" = 1 ]; then
          best_other=$t
          best_name=$name
        fi
        ;;
    esac
  done
  if [ -n "$ours" ]; then
    if [ -n "$best_other" ]; then
      printf '  fastest other reader: %s; ours is %.2fx its cells/s (target: at least 5x)\n' \
        "$best_name" "$(echo "$best_other / $ours" | bc -l)"
    fi
    if [ -n "$floor" ]; then
      printf '  ours / floor: %.2fx the floor'"'"'s time (target: at most 3x)\n' "$(echo "$ours / $floor" | bc -l)"
    fi
    printf '  peak RSS of ours: %.1f MiB (target: below 16 MiB)\n' "$(echo "$ours_rss / 1024" | bc -l)"
  fi
done
