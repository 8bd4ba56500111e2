"""The reader over every workbook of the corpus: the texts are those xlsview writes as CSV, the
values agree with what the library's value call gives and with the values of xlsview's JSON,
and each refusal is xlsview's."""
import concurrent.futures
import csv
import datetime as dt
import io
import json
import os
import subprocess
import unittest

import xlsfilter
from xlsfilter import _host, _native

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.environ.get("XLS_CORPUS_DIR") or os.path.join(HERE, "..", "..", "..", "shared",
                                                          "corpus")
XLSVIEW = os.environ.get("XLSVIEW")
HAVE_CORPUS = os.path.isfile(os.path.join(CORPUS, "MANIFEST.tsv"))
NO_CORPUS = "no corpus: set XLS_CORPUS_DIR or put the corpus at ../shared/corpus"
# xlsview's exit codes by the exception that refuses the same sheet.
EXIT_CODES = [(xlsfilter.Encrypted, 5), (xlsfilter.NoSuchSheet, 6), (xlsfilter.XlsfilterError, 4)]
CSV_ARGUMENTS = None  # found once per process: csv_arguments()


def corpus_files():
    with open(os.path.join(CORPUS, "MANIFEST.tsv"), encoding="utf-8") as f:
        return [os.path.join(CORPUS, row["path"]) for row in csv.DictReader(f, delimiter="\t")]


def csv_arguments():
    """xlsview's CSV of the texts the grid shows: plain CSV, or with --as-displayed where
    xlsview's CSV defaults to full values."""
    shown = subprocess.run([XLSVIEW, "--help"], capture_output=True, text=True, check=False)
    return ["--format", "csv"] + (["--as-displayed"] if "--as-displayed" in shown.stdout else [])


def xlsview_csv(path, index):
    global CSV_ARGUMENTS
    if CSV_ARGUMENTS is None:
        CSV_ARGUMENTS = csv_arguments()
    done = subprocess.run([XLSVIEW, *CSV_ARGUMENTS, "--sheet", str(index), path],
                          capture_output=True, check=False)
    rows = list(csv.reader(io.StringIO(done.stdout.decode("utf-8", "replace"), newline="")))
    return done.returncode, rows


def as_csv_grid(rows):
    """Our texts as xlsview's CSV holds them: rectangular up to the last row and column with
    text, empty strings for cells without."""
    grid = [["" if t is None else t for t in r] for r in rows]
    while grid and not any(grid[-1]):
        grid.pop()
    width = max((max((k + 1 for k, t in enumerate(r) if t), default=0) for r in grid),
                default=0)
    return [(r + [""] * width)[:width] for r in grid]


def raw_cells(path, sheet):
    """(row, column, type, flags, number, code, text) of every cell, from the library's calls
    with no conversion."""
    host = _host.Host(path)
    try:
        context = host.open(sheet.offset, _native.OPTION_FULL_VALUES)
        if context is None:
            return []
        return [(r, c, v.type, v.flags, v.number, v.code, t)
                for r, c, t, v in host.cells(context, True)]
    finally:
        host.close()


def serial_of(value, date1904):
    """The date serial a Python date or time stands for, counted the way the file counts."""
    if isinstance(value, dt.timedelta):
        return value / dt.timedelta(days=1)
    if isinstance(value, dt.time):
        return (value.hour * 3600 + value.minute * 60 + value.second
                + value.microsecond / 1e6) / 86400
    if not isinstance(value, dt.datetime):
        value = dt.datetime(value.year, value.month, value.day)
    days = (value - dt.datetime(1904 if date1904 else 1899, 1 if date1904 else 12,
                                1 if date1904 else 31)) / dt.timedelta(days=1)
    return days + 1 if not date1904 and days >= 60 else days


def check_value(test, value, raw):
    row, column, kind, flags, number, code, text = raw
    where = f"R{row}C{column}"
    if kind == _native.VALUE_NUMBER and flags & (_native.VALUE_DATE | _native.VALUE_TIME) \
            and isinstance(value, (dt.date, dt.time, dt.timedelta)):
        test.assertAlmostEqual(serial_of(value, flags & _native.VALUE_DATE1904), number,
                               delta=0.5 / 86_400_000, msg=where)
    elif kind == _native.VALUE_NUMBER:
        test.assertIsInstance(value, (int, float), where)
        test.assertEqual(value, number, where)
        whole = number.is_integer() and abs(number) < 1e15 and text == str(int(number))
        test.assertEqual(isinstance(value, int), whole, where)
    elif kind == _native.VALUE_TEXT:
        test.assertEqual(value, text or "", where)
    elif kind == _native.VALUE_BOOLEAN:
        test.assertIs(value, code == 1, where)
    elif kind == _native.VALUE_ERROR:
        test.assertEqual((value.code, value.text), (code, text), where)
    else:
        test.assertIsNone(value, where)


def xlsview_json_cells(path, index):
    """The cells of xlsview's JSON of one sheet (blank cells are left out), or None when
    xlsview cannot write it."""
    done = subprocess.run([XLSVIEW, "--format", "json", "--sheet", str(index), path],
                          capture_output=True, check=False)
    if done.returncode != 0:
        return None
    return json.loads(done.stdout.decode("utf-8"))["cells"]


def check_json_value(test, value, cell):
    """A value of ours against the `value` and `type` of xlsview's JSON for the same cell."""
    where, kind, theirs = cell["ref"], cell["type"], cell.get("value")
    if kind == "number" and not isinstance(value, (dt.date, dt.time, dt.timedelta)):
        test.assertEqual(value, theirs, where)
    elif kind == "text":
        test.assertEqual(value, "" if theirs is None else theirs, where)  # null: a lost text
    elif kind == "boolean":
        test.assertIs(value, theirs, where)
    elif kind == "error":
        test.assertEqual(value.text, theirs, where)


def refused_alike(path, index, why, code):
    """No failure when xlsview refuses what we refuse, with the exit code of its kind."""
    expected = next(c for cls, c in EXIT_CODES if isinstance(why, cls))
    return [] if code == expected else [(path, index, f"we refuse ({why}), xlsview exits {code}")]


def check_file(path):
    """Failures of one workbook, as (path, sheet, what) tuples; none when it matches."""
    test, out = unittest.TestCase(), []
    try:
        listed = xlsfilter.sheets(path)
    except xlsfilter.XlsfilterError as why:
        return refused_alike(path, 0, why, xlsview_csv(path, 1)[0])
    for sheet in listed:
        if not sheet.convertible:
            continue
        code, theirs = xlsview_csv(path, sheet.index)
        try:
            texts = list(xlsfilter.rows(path, sheet.index, values=False))
            values = list(xlsfilter.rows(path, sheet.index))
        except xlsfilter.XlsfilterError as why:
            out += refused_alike(path, sheet.index, why, code)
            continue
        if code != 0:
            out.append((path, sheet.index, f"we read it, xlsview exits {code}"))
            continue
        ours = as_csv_grid(texts)
        if len(ours) != len(theirs) or any(
                not same_text_row(a, b) for a, b in zip(ours, theirs)):
            out.append((path, sheet.index, "texts differ from xlsview's CSV"))
        raw = {cell[:2]: cell for cell in raw_cells(path, sheet)}  # a later record wins
        try:
            for (r, c), cell in raw.items():
                value = values[r - 1][c - 1] if c <= len(values[r - 1]) else None
                check_value(test, value, cell)
        except AssertionError as why:
            out.append((path, sheet.index, f"value: {why}"))
        try:
            for cell in xlsview_json_cells(path, sheet.index) or []:
                r, c = cell["row"], cell["column"]
                value = values[r - 1][c - 1] if c <= len(values[r - 1]) else None
                check_json_value(test, value, cell)
        except AssertionError as why:
            out.append((path, sheet.index, f"JSON value: {why}"))
    return out


def same_text_row(ours, theirs):
    """Rows of texts alike, trailing empty cells aside."""
    ours, theirs = list(ours), list(theirs)
    for row in (ours, theirs):
        while row and row[-1] == "":
            row.pop()
    return ours == theirs


@unittest.skipUnless(HAVE_CORPUS, NO_CORPUS)
class Corpus(unittest.TestCase):
    def test_every_sheet_reads_as_xlsview_shows_it(self):
        files = corpus_files()
        with concurrent.futures.ProcessPoolExecutor(max_workers=4) as pool:
            failures = [f for found in pool.map(check_file, files) for f in found]
        self.maxDiff = None
        self.assertEqual(failures, [])
        self.assertGreater(len(files), 500)


if __name__ == "__main__":
    unittest.main()
