#!/usr/bin/env bash
# Scores our CSV display texts against what three other readers show in the same cells.
#
# usage: scripts/score-fidelity.sh [XLSVIEW] [SCORE_OPTIONS...]
#   XLSVIEW        default: build/release/bin/xlsview
#   SCORE_OPTIONS  passed to the corpus scorer, e.g. --show 20 (list mismatches) or --tsv
# Environment:
#   XLS_CORPUS_DIR  the corpus (default: ../shared/corpus beside the checkout); without its
#                   oracle/ folder the script says so and exits 0
#   SCORE_OUT       keep our CSVs in this folder (default: a temporary folder, removed at exit)
#
# For every sheet that the oracle keeps (oracle/files.tsv, oracle/<stem>/sheets.tsv), it writes
# `xlsview --format csv --sheet N` to OUT/<stem>/NN.csv, cut like the oracle's CSVs to their
# first 2,000 rows, and prints the scorer's table (all-agree and 2-of-3 cells matched per
# workbook, and the TOTAL line). A sheet that xlsview cannot convert within 10 s scores as empty
# and is named on stderr. Runs offline and gives the same table for the same build.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
xlsview="$root/build/release/bin/xlsview"
if [[ $# -gt 0 && $1 != -* ]]; then
  xlsview="$1"
  shift
fi
corpus="${XLS_CORPUS_DIR:-$root/../shared/corpus}"
oracle="$corpus/oracle"
scorer="$corpus/tools/score.py"

if [[ ! -f "$oracle/files.tsv" || ! -f "$scorer" ]]; then
  echo "score-fidelity: no corpus oracle at $oracle; skipped"
  exit 0
fi
if [[ ! -x "$xlsview" ]]; then
  echo "score-fidelity: $xlsview is not built" >&2
  exit 1
fi
command -v python3 > /dev/null || {
  echo "score-fidelity: python3 is needed for the scorer" >&2
  exit 1
}

if [[ -n ${SCORE_OUT:-} ]]; then
  out="$SCORE_OUT"
  rm -rf "$out"
  mkdir -p "$out"
else
  out="$(mktemp -d)"
  trap 'rm -rf "$out"' EXIT
fi

# The oracle keeps the first 2,000 rows of a sheet; rows are CSV records (a quoted cell may hold
# line breaks), so the cut is made by a CSV reader.
cut_rows() {
  python3 -c '
import csv, sys
rows = []
with open(sys.argv[1], newline="", encoding="utf-8", errors="surrogateescape") as f:
    for i, row in enumerate(csv.reader(f)):
        if i == 2000:
            break
        rows.append(row)
with open(sys.argv[1], "w", newline="", encoding="utf-8", errors="surrogateescape") as f:
    csv.writer(f, lineterminator="\n").writerows(rows)
' "$1"
}

failed=0
while IFS=$'\t' read -r stem path _; do
  [[ -f "$oracle/$stem/sheets.tsv" ]] || continue
  mkdir -p "$out/$stem"
  while IFS=$'\t' read -r nn _ status _; do
    [[ $status == kept ]] || continue
    csv="$out/$stem/$nn.csv"
    if ! timeout 10 "$xlsview" --format csv --sheet "$((10#$nn))" "$corpus/$path" \
      > "$csv" 2> /dev/null; then
      echo "score-fidelity: $path sheet $((10#$nn)) not converted" >&2
      : > "$csv"
      failed=$((failed + 1))
    fi
    [[ $(wc -l < "$csv") -le 2000 ]] || cut_rows "$csv"
  done < <(tail -n +2 "$oracle/$stem/sheets.tsv")
done < <(tail -n +2 "$oracle/files.tsv")

python3 "$scorer" "$oracle" "$out" "$@"
[[ $failed -eq 0 ]] || echo "score-fidelity: $failed sheet(s) not converted" >&2
