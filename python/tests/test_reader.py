"""The Python reader over the library: values, texts, rows, sheets, sources and refusals."""
import datetime as dt
import gc
import io
import os
import pickle
import struct
import subprocess
import sys
import tempfile
import threading
import unittest
from unittest import mock

import xlsfilter
from fixtures import Sheet, record

SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "samples")
SAMPLE = os.path.join(SAMPLES, "sample.xls")  # a compound document: the module is loaded
BIFF8_GLOBALS = record(0x0809, struct.pack("<HHHHII", 0x0600, 0x0005, 0, 0, 0, 0))
FORMATS = ("General", "0.00", "yyyy-mm-dd", "h:mm:ss", "yyyy-mm-dd h:mm", "[h]:mm", "0%")


def one_cell(add, date1904=False):
    """The value and the text of a sheet holding one cell at A1."""
    sheet = add(Sheet(FORMATS, date1904=date1904))
    (value,), = list(xlsfilter.rows(sheet.bytes()))
    (text,), = list(xlsfilter.rows(sheet.bytes(), values=False))
    return value, text


class Values(unittest.TestCase):
    def test_each_kind_of_cell(self):
        E = xlsfilter.XlsError
        cases = [
            # General: whole numbers as int, all digits kept; other formats keep the float
            (lambda s: s.number(1, 1, 120), 120, "120"),
            (lambda s: s.number(1, 1, -7), -7, "-7"),
            (lambda s: s.number(1, 1, 12345678901), 12345678901, "1.23E+10"),
            (lambda s: s.number(1, 1, 1e15), 1e15, "1.00E+15"),
            (lambda s: s.number(1, 1, 14.754317602356753), 14.754317602356753, "14.7543"),
            (lambda s: s.number(1, 1, 0.30000000000000004), 0.30000000000000004, "0.3"),
            (lambda s: s.number(1, 1, 2, fmt=1), 2.0, "2.00"),
            (lambda s: s.number(1, 1, 1, fmt=6), 1.0, "100%"),
            (lambda s: s.label(1, 1, "caf\xe9"), "caf\xe9", "caf\xe9"),
            (lambda s: s.boolean(1, 1, True), True, "TRUE"),
            (lambda s: s.boolean(1, 1, False), False, "FALSE"),
            (lambda s: s.error(1, 1, 0x07), E(0x07, "#DIV/0!"), "#DIV/0!"),
            (lambda s: s.error(1, 1, 0x2A), E(0x2A, "#N/A"), "#N/A"),
            (lambda s: s.blank(1, 1), None, None),
            # Dates and times by the format's kind
            (lambda s: s.number(1, 1, 45000, fmt=2), dt.date(2023, 3, 15), "2023-03-15"),
            (lambda s: s.number(1, 1, 45000.25, fmt=2), dt.datetime(2023, 3, 15, 6), "2023-03-15"),
            (lambda s: s.number(1, 1, 45000.5, fmt=4), dt.datetime(2023, 3, 15, 12),
             "2023-03-15 12:00"),
            (lambda s: s.number(1, 1, 0.354166666666666685, fmt=3), dt.time(8, 30), "8:30:00"),
            (lambda s: s.number(1, 1, 1.5, fmt=5), dt.timedelta(hours=36), "36:00"),
            # The 1900 date system counts a 29 February 1900: no calendar day, the serial stays
            (lambda s: s.number(1, 1, 59, fmt=2), dt.date(1900, 2, 28), "1900-02-28"),
            (lambda s: s.number(1, 1, 60, fmt=2), 60.0, "1900-02-29"),
            (lambda s: s.number(1, 1, 61, fmt=2), dt.date(1900, 3, 1), "1900-03-01"),
            (lambda s: s.number(1, 1, 1, fmt=2), dt.date(1900, 1, 1), "1900-01-01"),
            (lambda s: s.number(1, 1, -1, fmt=2), -1.0, "#"),
        ]
        for add, value, text in cases:
            got_value, got_text = one_cell(add)
            with self.subTest(value=value):
                self.assertEqual((got_value, type(got_value)), (value, type(value)))
                self.assertEqual(got_text, text)

    def test_dates_count_from_1904_when_the_workbook_does(self):
        add = lambda s: s.number(1, 1, 1462.5, fmt=4)  # noqa: E731
        self.assertEqual(one_cell(add, date1904=True)[0], dt.datetime(1908, 1, 2, 12))
        self.assertEqual(one_cell(lambda s: s.number(1, 1, 0, fmt=2), date1904=True)[0],
                         dt.date(1904, 1, 1))


    def test_texts_in_the_workbooks_code_page(self):
        # Double-byte code pages are decoded through Python's codecs.
        for code_page, text in ((1252, "café €"), (1251, "Привет"), (932, "日本語 abc"),
                                (936, "中文")):
            with self.subTest(code_page=code_page):
                sheet = Sheet(code_page=code_page).label(1, 1, text)
                self.assertEqual(list(xlsfilter.rows(sheet.bytes())), [(text,)])


class Rows(unittest.TestCase):
    def test_gaps_and_empty_rows_keep_their_places(self):
        sheet = Sheet().label(1, 2, "b1").number(3, 1, 1).blank(3, 4)
        self.assertEqual(list(xlsfilter.rows(sheet.bytes())),
                         [(None, "b1"), (), (1, None, None, None)])

    def test_cells_out_of_row_order_still_give_complete_rows(self):
        sheet = Sheet().label(2, 1, "a2").label(1, 1, "a1").label(3, 2, "b3").label(2, 2, "b2")
        self.assertEqual(list(xlsfilter.rows(sheet.bytes())),
                         [("a1",), ("a2", "b2"), (None, "b3")])

    def test_the_sample_workbook(self):
        got = list(xlsfilter.rows(SAMPLE, "Summary"))
        self.assertEqual(got[0], ("Item", "Quantity", "Price", "Delivered", "Share", "Note"))
        self.assertEqual(got[1], ("Apples", 120, 0.5, dt.date(2024, 3, 1), 0.25, "fresh"))
        self.assertEqual(got[5], ())
        self.assertEqual(got[7], ("Checked", True))
        texts = list(xlsfilter.rows(SAMPLE, 1, values=False))
        self.assertEqual(texts[6], ("Total", "1448", "$5,402.25"))

    def test_an_empty_worksheet_has_no_rows(self):
        self.assertEqual(list(xlsfilter.rows(SAMPLE, "Empty")), [])

    def test_stopping_early_and_many_threads(self):
        expected = list(xlsfilter.rows(SAMPLE))
        self.assertEqual(next(iter(xlsfilter.rows(SAMPLE))), expected[0])
        results = [None] * 8

        def read(k):
            results[k] = list(xlsfilter.rows(SAMPLE))

        threads = [threading.Thread(target=read, args=(k,)) for k in range(len(results))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(results, [expected] * len(results))


class CountingHeap:
    """The C heap with a count of the blocks not given back."""

    def __init__(self, libc):
        self.libc, self.live = libc, 0

    def __getattr__(self, name):  # the rest of the C library, uncounted
        return getattr(self.libc, name)

    def malloc(self, size):
        self.live += 1
        return self.libc.malloc(size)

    def calloc(self, count, size):
        self.live += 1
        return self.libc.calloc(count, size)

    def realloc(self, block, size):
        self.live += 0 if block else 1
        return self.libc.realloc(block, size)

    def free(self, block):
        self.live -= 1 if block else 0
        self.libc.free(block)


class Memory(unittest.TestCase):
    def test_every_block_is_given_back(self):
        from xlsfilter import _native

        heap = CountingHeap(_native.libc())
        cases = [
            ("a full read", lambda: list(xlsfilter.rows(SAMPLE))),
            ("texts", lambda: list(xlsfilter.rows(SAMPLE, values=False))),
            ("a reader stopped after one row", lambda: next(iter(xlsfilter.rows(SAMPLE)))),
            ("a refusal", lambda: self.assertRaises(xlsfilter.NotAWorkbook, xlsfilter.sheets,
                                                    b"<html></html>")),
            ("a bare sheet", lambda: list(xlsfilter.rows(Sheet().label(1, 1, "x").bytes()))),
        ]
        with mock.patch.object(_native, "libc", lambda: heap):
            for name, read in cases:
                with self.subTest(name):
                    read()
                    gc.collect()
                    self.assertEqual(heap.live, 0)


class Sources(unittest.TestCase):
    def test_a_path_bytes_and_file_objects_read_alike(self):
        with open(SAMPLE, "rb") as f:
            data = f.read()

        class Pipe(io.RawIOBase):  # reads a little at a time and cannot seek
            def __init__(self):
                self.data = io.BytesIO(data)

            def readable(self):
                return True

            def readinto(self, b):
                return self.data.readinto(memoryview(b)[:7])

        expected = list(xlsfilter.rows(SAMPLE))
        for source in (data, bytearray(data), io.BytesIO(data), Pipe()):
            with self.subTest(source=type(source).__name__):
                self.assertEqual(list(xlsfilter.rows(source)), expected)
        with open(SAMPLE, "rb") as f:
            self.assertEqual(list(xlsfilter.rows(f)), expected)

    def test_a_missing_file(self):
        with self.assertRaises(FileNotFoundError):
            xlsfilter.sheets(os.path.join(tempfile.gettempdir(), "no-such-book.xls"))


class SheetList(unittest.TestCase):
    def test_sheets_and_how_they_are_named(self):
        listed = xlsfilter.sheets(SAMPLE)
        self.assertEqual([(s.index, s.name, s.type, s.generation, s.visibility)
                          for s in listed],
                         [(1, "Summary", "worksheet", 8, "visible"),
                          (2, "Formats", "worksheet", 8, "visible"),
                          (3, "Empty", "worksheet", 8, "visible"),
                          (4, "Hidden", "worksheet", 8, "hidden")])
        formats = list(xlsfilter.rows(SAMPLE, "Formats"))
        for key in (2, "2", listed[1]):
            self.assertEqual(list(xlsfilter.rows(SAMPLE, key)), formats)
        for key in (0, 5, "Nope", -1):
            with self.subTest(key=key), self.assertRaises(xlsfilter.NoSuchSheet):
                list(xlsfilter.rows(SAMPLE, key))
        with self.assertRaises(TypeError):
            list(xlsfilter.rows(SAMPLE, 1.0))

    def test_a_single_sheet_file_has_a_made_up_name(self):
        (only,) = xlsfilter.sheets(Sheet().number(1, 1, 1).bytes())
        self.assertEqual((only.index, only.name, only.generation, only.name_made_up),
                         (1, "Sheet1", 2, True))


class Refusals(unittest.TestCase):
    def test_each_refusal_raises_its_exception(self):
        bof2 = lambda kind: record(0x0009, struct.pack("<HH", 2, kind))  # noqa: E731
        boundsheet = record(0x0085, struct.pack("<IBBBB", 5000, 0, 0, 2, 0) + b"S1")
        cases = [
            (b"", None, xlsfilter.NotAWorkbook, "EmptyFile", 0),
            (b"PK\x03\x04" + bytes(40), None, xlsfilter.NotAWorkbook, "ZipArchive", 0),
            (b"<html><body></body></html>", None, xlsfilter.NotAWorkbook, "TextFile", 0),
            (BIFF8_GLOBALS + record(0x002F, struct.pack("<HHH", 1, 1, 1) + bytes(48))
             + record(0x000A), None, xlsfilter.Encrypted, "EncryptedRc4", 20),
            (BIFF8_GLOBALS + boundsheet + record(0x000A), 1, xlsfilter.Damaged,
             "OffsetPastEnd", 5000),
            (BIFF8_GLOBALS + boundsheet + record(0x00FC, struct.pack("<II", 5, 1000))
             + record(0x000A), 1, xlsfilter.Damaged, "BadSharedStrings", 34),
            (bof2(0x20) + record(0x000A), 1, xlsfilter.NotAWorksheet, "NotAWorksheet", 0),
            (bof2(0x20) + record(0x000A), None, xlsfilter.NoSuchSheet, None, 0),
        ]
        for data, sheet, error, status, offset in cases:
            with self.subTest(status=status or error.__name__):
                with self.assertRaises(error) as caught:
                    list(xlsfilter.rows(data, sheet))
                self.assertIsInstance(caught.exception, xlsfilter.XlsfilterError)
                self.assertEqual((caught.exception.status, caught.exception.offset),
                                 (status, offset))

    def test_the_message_is_the_library_text_and_the_path_is_kept(self):
        with tempfile.NamedTemporaryFile(suffix=".xls") as f:
            f.write(b"<html></html>")
            f.flush()
            with self.assertRaises(xlsfilter.NotAWorkbook) as caught:
                xlsfilter.sheets(f.name)
        self.assertEqual(str(caught.exception),
                         "not a binary workbook: the file is text (HTML or XML?)")
        self.assertEqual(caught.exception.path, f.name)
        copy = pickle.loads(pickle.dumps(caught.exception))  # as a worker hands it back
        self.assertEqual((type(copy), str(copy), copy.status, copy.path),
                         (xlsfilter.NotAWorkbook, str(caught.exception), "TextFile", f.name))


def run_isolated(code, **settings):
    """Runs code in a fresh interpreter (the libraries load once per process)."""
    env = dict(os.environ, **settings)
    return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True,
                          text=True, check=False)


class Libraries(unittest.TestCase):
    def test_a_library_that_cannot_be_found_is_named(self):
        done = run_isolated(
            "import xlsfilter\ntry:\n xlsfilter.sheets(b'')\n"
            "except xlsfilter.LibraryNotFound as e:\n print('refused:', e)",
            XLSFILTER_LIBRARY="/nonexistent/libxlsfilter.so")
        self.assertIn("refused: cannot load the filter library: tried "
                      "/nonexistent/libxlsfilter.so; set XLSFILTER_LIBRARY", done.stdout)

    def test_without_the_module_a_compound_document_is_refused(self):
        done = run_isolated(
            f"import xlsfilter\ntry:\n xlsfilter.sheets({SAMPLE!r})\n"
            "except xlsfilter.ModuleNotLoaded as e:\n print('refused:', e.status, e)\n"
            "print(xlsfilter.sheets(b'\\x09\\x00\\x04\\x00\\x02\\x00\\x10\\x00')[0].name)",
            XLS_CFB_MODULE="/nonexistent/libxlscfb.so")
        self.assertIn("refused: ModuleNotLoaded cannot load the compound-file module",
                      done.stdout)
        self.assertIn("Sheet1", done.stdout)  # a bare stream needs no module


if __name__ == "__main__":
    unittest.main()
