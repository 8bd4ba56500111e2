#!/usr/bin/env python3
"""The Python reader's speed and memory: rows() with values and with display texts, and
read_frame(), over each workbook given (its first worksheet), beside python3-xlrd reading every
cell value of the same sheet when it is installed. Prints one line per reader and file: the
best wall time of RUNS runs (default 3), cells per second, and the peak RSS of a process that
does only that read.

    XLSFILTER_LIBRARY=build/release/bin/libxlsfilter.so PYTHONPATH=python \
        python3 bench/python_reader.py WORKBOOK...

A measurement, not a test: nothing here fails on a figure.
"""
import importlib
import os
import resource
import subprocess
import sys
import time

READS = {
    "rows": "n = sum(len(r) for r in xlsfilter.rows(path))",
    "rows texts": "n = sum(len(r) for r in xlsfilter.rows(path, values=False))",
    "read_frame": "n = xlsfilter.read_frame(path, header=None).size",
    "xlrd": "book = xlrd.open_workbook(path, on_demand=True)\n"
            "sheet = book.sheet_by_index(0)\n"
            "n = sum(len(sheet.row_values(r)) for r in range(sheet.nrows))",
}


def run_one(what, path):
    """Runs one read in this process: its time and the cells it met (None: no xlrd)."""
    scope = {"path": path, "xlsfilter": importlib.import_module("xlsfilter")}
    if what == "xlrd":
        try:
            scope["xlrd"] = importlib.import_module("xlrd")
        except ImportError:
            return None
    started = time.perf_counter()
    exec(READS[what], scope)  # the fixed code of READS above
    return time.perf_counter() - started, scope["n"]


def measure(what, path, runs):
    best, cells, peak = None, 0, 0
    for _ in range(runs):
        done = subprocess.run([sys.executable, __file__, "--one", what, path],
                              capture_output=True, text=True, check=False)
        if done.returncode != 0 or not done.stdout.strip():
            return None
        seconds, cells, rss = done.stdout.split()[-3:]  # after what the reader printed
        best = float(seconds) if best is None else min(best, float(seconds))
        peak = max(peak, int(rss))
    return best, int(cells), peak


def main(argv):
    if argv[:1] == ["--one"]:
        result = run_one(argv[1], argv[2])
        if result is not None:
            rss = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss  # KiB on Linux
            print(f"{result[0]:.4f} {result[1]} {rss}")
        return 0
    runs = int(os.environ.get("RUNS", "3"))
    print(f"{'file':28} {'reader':11} {'seconds':>8} {'cells':>9} {'cells/s':>10} {'peak RSS':>9}")
    for path in argv:
        for what in READS:
            got = measure(what, path, runs)
            if got is None:
                print(f"{os.path.basename(path):28} {what:11} (not run)")
                continue
            seconds, cells, peak = got
            print(f"{os.path.basename(path):28} {what:11} {seconds:8.3f} {cells:9} "
                  f"{cells / seconds:10.0f} {peak / 1024:7.0f} MiB")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
