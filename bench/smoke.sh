#!/usr/bin/env bash
# CI smoke test of the benchmarks: builds them in BUILD_DIR (configuring it with
# -DXLS_BUILD_BENCH=ON), generates the small workbook, walks it with the floor program and runs
# every benchmark once for a moment. It checks that they build and run, and times nothing.
#
#   bash bench/smoke.sh BUILD_DIR
set -eu
[ $# -eq 1 ] || { echo "usage: bash bench/smoke.sh BUILD_DIR" >&2; exit 2; }
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$1
cmake -S "$ROOT" -B "$BUILD" -DXLS_BUILD_BENCH=ON >/dev/null
targets="xlsbenchgen xls_floor bench_reader bench_format bench_sst bench_end_to_end"
cmake --build "$BUILD" --target $targets
if cmake --build "$BUILD" --target help | grep -q freexl_dump; then
  cmake --build "$BUILD" --target freexl_dump
fi
BIN=$BUILD/bin
OUT=$BUILD/workbooks-smoke
mkdir -p "$OUT"
"$BIN/xlsbenchgen" "$OUT" --small
"$BIN/xls_floor" "$OUT/bench-biff8-1000.xls"
if [ -x "$BIN/freexl_dump" ]; then "$BIN/freexl_dump" "$OUT/bench-biff8-1000.xls" >/dev/null; fi
# The small sizes of each benchmark only: the full sheets are for real measurements.
"$BIN/bench_reader" --benchmark_min_time=0.01
"$BIN/bench_format" --benchmark_min_time=0.01
"$BIN/bench_sst" --benchmark_min_time=0.01 --benchmark_filter='/1000$'
"$BIN/bench_end_to_end" --benchmark_min_time=0.01 --benchmark_filter='/63$'
# The Python reader, once over the small workbook, where pandas is there for read_frame.
if /usr/bin/python3 -c 'import pandas' 2>/dev/null; then
  XLSFILTER_LIBRARY="$BIN/libxlsfilter.so" PYTHONPATH="$ROOT/python" RUNS=1 \
    /usr/bin/python3 "$ROOT/bench/python_reader.py" "$OUT/bench-biff8-1000.xls"
fi
echo "bench smoke: ok"
