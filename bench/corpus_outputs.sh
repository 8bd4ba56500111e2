#!/usr/bin/env bash
# Writes what xlsview shows for every workbook of a corpus folder, one file per workbook (every
# sheet as records, one line per record, then the exit code), so that two builds can be compared
# byte for byte: an optimisation must leave every output unchanged.
#
#   bash bench/corpus_outputs.sh BUILD_DIR OUT_DIR [CORPUS_DIR]
#   diff -r OUT_BEFORE OUT_AFTER
#
# CORPUS_DIR defaults to the shared corpus beside the checkout. FORMATS (default "records csv")
# names the formats written, e.g. FORMATS="records csv text html json" for every layout.
set -u
[ $# -ge 2 ] || { echo "usage: bash bench/corpus_outputs.sh BUILD_DIR OUT_DIR [CORPUS_DIR]" >&2; exit 2; }
XLSVIEW=$1/bin/xlsview
OUT=$2
CORPUS=${3:-$(cd "$(dirname "$0")/../.." && pwd)/shared/corpus}
[ -x "$XLSVIEW" ] || { echo "corpus_outputs.sh: $XLSVIEW is missing" >&2; exit 1; }
[ -d "$CORPUS" ] || { echo "corpus_outputs.sh: no corpus at $CORPUS" >&2; exit 1; }
mkdir -p "$OUT"
count=0
while IFS= read -r -d '' file; do
  name=${file#"$CORPUS"/}
  dest=$OUT/$(echo "$name" | tr '/' '_').txt
  for format in ${FORMATS:-records csv}; do
    echo "== $format"
    timeout 60 "$XLSVIEW" --all-sheets --format "$format" "$file" 2>&1
    echo "== exit $?"
  done >"$dest"
  count=$((count + 1))
done < <(find "$CORPUS" -type f -iname '*.xls' -print0 | sort -z)
echo "$count workbooks written to $OUT"
