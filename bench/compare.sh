#!/usr/bin/env bash
# Times, side by side on the same files, `xlsview --format csv FILE` against the other readers of
# these files that are installed, and the record-walk floor. For each file and reader it prints the
# median wall time with its spread, cells per second, CPU time, peak RSS and the ratio of the
# reader's time to ours; then the ratios that the targets name, round by round.
#
#   bash bench/compare.sh BUILD_DIR [FILE...]
#
# BUILD_DIR is a build with -DXLS_BUILD_BENCH=ON (bin/xlsview, bin/xls_floor, bin/xlsbenchgen,
# bin/freexl_dump). Without FILE arguments the generated workbooks in BUILD_DIR/workbooks are used
# (generated first when missing).
#
# The runs are interleaved: after one check run of every reader (which also warms the page
# cache), RUNS rounds (default 5) each run every reader PER_ROUND times (default 3), the order
# rotated from round to round, so that a slow minute of the machine falls on all readers alike
# and not on one. Medians are over all runs; a ratio is worked out per round (from that round's
# medians) and given as the median and the range over the rounds. PIN=N runs every reader on
# CPU N (taskset), which steadies the ratios on a shared machine whose CPUs do not all run at the
# same speed. Readers that are not installed, or that fail on a file, are skipped with a message.
#
# Two floors: "floor (record walk)" reads the workbook stream as the filter does (at explicit
# positions, 20 KiB at a time, into one buffer used again); "floor, whole file" first reads the
# whole file into one block, as the first version of the floor did (see bench/README.md for why
# that one's time moves differently from ours). "start:" rows time each program without a file.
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
PER_ROUND=${PER_ROUND:-3}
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
add "floor, whole file" "$BIN/xls_floor FILE 0"
# What starting the process costs each of the two (no file read): xlsview loads its libraries and
# the C++ runtime, the floor is a small C program.
add "start: xlsview" "$BIN/xlsview --version"
add "start: floor" "$BIN/xls_floor /dev/null"

# ---- Measuring ----

# One timing of the command: PER_ROUND runs, each appended to the file $2 as a line
# "wall user+system" in seconds.
time_runs() {
  if command -v hyperfine >/dev/null; then
    hyperfine --shell=none --style=none --runs "$PER_ROUND" \
      --export-json "$TMP/h.json" "$1" >/dev/null 2>&1 || return 1
    # hyperfine gives the wall time of each run and the mean CPU time of the runs.
    "$PY" -c 'import json,sys
r = json.load(open(sys.argv[1]))["results"][0]
for t in r["times"]: print("%.6f %.6f" % (t, r["user"] + r["system"]))' "$TMP/h.json" >>"$2"
  else
    for _ in $(seq "$PER_ROUND"); do
      # shellcheck disable=SC2086
      /usr/bin/time -o "$TMP/t" -f "%e %U %S" $1 >/dev/null 2>&1 || return 1
      awk '{printf "%.6f %.6f\n", $1, $2 + $3}' "$TMP/t" >>"$2"
    done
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

load() { cut -d' ' -f1-3 /proc/loadavg 2>/dev/null; }

echo "machine: $(nproc) cores, $(uname -m); $RUNS rounds of $PER_ROUND runs per reader, interleaved${PIN:+; every reader on CPU $PIN}"
echo "load average at the start: $(load)"
for file in "$@"; do
  if [ ! -r "$file" ]; then
    echo "skipped: $file (cannot read)"
    continue
  fi
  cells=$(cells_of "$file")
  bytes=$(stat -c %s "$file")
  echo
  printf '%s: %s cells, %.1f MiB\n' "$(basename "$file")" "$cells" "$(echo "$bytes / 1048576" | bc -l)"
  # The check run of every reader: one that fails on this file, or writes nothing for it, is
  # skipped. It also warms the page cache, and gives the peak RSS.
  names=()
  cmds=()
  rss=()
  for entry in "${READERS[@]}"; do
    name=${entry%%$'\t'*}
    template=${entry#*$'\t'}
    cmd=${template//FILE/$file}
    rm -rf "$TMP/lo" "$TMP/ssconvert.csv"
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
    names+=("$name")
    cmds+=("$cmd")
    rss+=("$(peak_rss "$cmd" || echo 0)")
  done
  count=${#names[@]}
  [ "$count" -gt 0 ] || continue
  rm -f "$TMP"/runs-*
  for round in $(seq "$RUNS"); do
    for k in $(seq 0 $((count - 1))); do
      i=$(((k + round) % count))
      rm -rf "$TMP/lo" "$TMP/ssconvert.csv"
      time_runs "${cmds[$i]}" "$TMP/runs-$i" || echo "  ${names[$i]}: a timed run failed" >&2
      # The round each line belongs to, for the ratios per round.
      sed -i "/^[0-9.]* [0-9.]*$/s/$/ $round/" "$TMP/runs-$i"
    done
  done
  for i in $(seq 0 $((count - 1))); do
    printf '%s\t%s\t%s\n' "${names[$i]}" "${rss[$i]}" "$TMP/runs-$i"
  done >"$TMP/index"
  "$PY" - "$TMP/index" "$cells" <<'PYEOF'
import statistics, sys

rows = []
for line in open(sys.argv[1]):
    name, rss, path = line.rstrip("\n").split("\t")
    runs = []
    try:
        for r in open(path):
            wall, cpu, rnd = r.split()
            runs.append((float(wall), float(cpu), int(rnd)))
    except FileNotFoundError:
        pass
    if runs:
        rows.append((name, int(rss), runs))
cells = int(sys.argv[2])
if not rows:
    sys.exit(0)

def median(values):
    return statistics.median(values)

def per_round(runs):
    by = {}
    for wall, _, rnd in runs:
        by.setdefault(rnd, []).append(wall)
    return {r: median(v) for r, v in by.items()}

ours = rows[0][2] if rows[0][0].startswith("xlsview") else None
ours_median = median([w for w, _, _ in ours]) if ours else None
print("  %-22s %9s %17s %13s %8s %9s %10s" %
      ("reader", "median s", "min - max s", "cells/s", "cpu s", "peak MiB", "time/ours"))
for name, rss, runs in rows:
    walls = [w for w, _, _ in runs]
    m = median(walls)
    cpu = median([c for _, c, _ in runs])
    rel = "%9.2fx" % (m / ours_median) if ours_median and not name.startswith("start") else ""
    rate = "%13.0f" % (cells / m) if not name.startswith("start") else "%13s" % "-"
    print("  %-22s %9.4f %8.4f - %6.4f %s %8.4f %9.1f %10s" %
          (name, m, min(walls), max(walls), rate, cpu, rss / 1024, rel))

if ours:
    ours_rounds = per_round(ours)
    others = [(n, r) for n, _, r in rows[1:] if not n.startswith(("floor", "start"))]
    def ratios(other_rounds, ours_over_other):
        out = []
        for rnd, t in ours_rounds.items():
            if rnd in other_rounds:
                out.append(t / other_rounds[rnd] if ours_over_other else other_rounds[rnd] / t)
        return out
    def show(label, values, target):
        if values:
            print("  %s: %.2fx (rounds: %.2f - %.2f)%s" %
                  (label, median(values), min(values), max(values), target))
    if others:
        best = min(others, key=lambda x: median([w for w, _, _ in x[1]]))
        show("fastest other reader: %s; ours has" % best[0], ratios(per_round(best[1]), False),
             " its cells/s (target: at least 6x)")
    for name, _, runs in rows:
        if name.startswith("floor"):
            show("ours / %s" % name, ratios(per_round(runs), True),
                 " (target: at most 2x)" if name == "floor (record walk)" else "")
    starts = {n: per_round(r) for n, _, r in rows if n.startswith("start")}
    floor = [per_round(r) for n, _, r in rows if n == "floor (record walk)"]
    if floor and len(starts) == 2:
        # The ratio with each program's start taken off its time: what reading and converting
        # costs against what reading and walking costs.
        values = []
        for rnd, t in ours_rounds.items():
            if rnd in floor[0] and all(rnd in v for v in starts.values()):
                work = floor[0][rnd] - starts["start: floor"][rnd]
                if work > 0:
                    values.append((t - starts["start: xlsview"][rnd]) / work)
        show("ours / floor (record walk), each without its process start", values, "")
    print("  peak RSS of ours: %.1f MiB (target: below 8 MiB)" % (rows[0][1] / 1024))
PYEOF
done
echo
echo "load average at the end: $(load)"
