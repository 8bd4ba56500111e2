"""Legacy binary workbooks (BIFF2 to BIFF8, bare or in a compound document) as Python values,
through the xlsfilter C library.

    import xlsfilter
    for row in xlsfilter.rows("book.xls", "Summary"):
        print(row)

`sheets(path)` lists the sheets, `rows(path, sheet)` streams one tuple per row,
`read_frame(path, sheet)` gives a pandas DataFrame, and `xlsfilter.dask.read_many(paths)`
reads many files as one dask DataFrame. Refusals raise subclasses of `XlsfilterError`.
"""
import datetime as _dt
import math as _math
import os as _os
from typing import NamedTuple as _NamedTuple

from . import _native
from ._host import Host as _Host
from ._host import _Source
from .errors import (BadArgument, Damaged, Encrypted, LibraryNotFound, ModuleNotLoaded,
                     NoMemory, NoSuchSheet, NotAWorkbook, NotAWorksheet, StreamFailed,
                     UnsupportedGeneration, UnsupportedOption, UnsupportedPlatform, XlsError,
                     XlsfilterError)

__all__ = [
    "Sheet", "sheets", "rows", "read_frame", "XlsError", "XlsfilterError", "BadArgument",
    "UnsupportedOption", "NoMemory", "StreamFailed", "ModuleNotLoaded", "UnsupportedPlatform",
    "NotAWorkbook", "Encrypted", "Damaged", "UnsupportedGeneration", "NotAWorksheet",
    "NoSuchSheet", "LibraryNotFound",
]

_TYPES = ("worksheet", "macro sheet", "chart", "module", "dialog", "other")
_VISIBILITY = ("visible", "hidden", "very hidden")


class Sheet(_NamedTuple):
    """One sheet of the list, as `xlsview --sheets` shows it."""

    index: int  # 1-based, as xlsview numbers sheets
    name: str
    type: str  # "worksheet", "macro sheet", "chart", "module", "dialog" or "other"
    generation: int  # 2, 3, 4, 5 or 8; 0 when the sheet's BOF was not found
    visibility: str  # "visible", "hidden" or "very hidden"
    offset: int  # where its BOF lies in the workbook stream
    repaired: bool  # the list's offset missed the sheet; it was found in the stream
    name_made_up: bool  # the file names no sheet: "SheetN"

    @property
    def convertible(self):
        """A sheet of cells that was found: a worksheet or macro sheet, as xlsview converts.
        (A dialog sheet is read as a worksheet when named, but not chosen by default.)"""
        return self.generation != 0 and self.type in ("worksheet", "macro sheet")


def _sheet_list(host):
    out = []
    for index, name, kind, generation, visibility, offset, flags in host.list_sheets():
        out.append(Sheet(index, name, _TYPES[kind] if 0 <= kind < len(_TYPES) else "other",
                         generation, _VISIBILITY[visibility] if 0 <= visibility < 3
                         else "visible", offset, bool(flags & 1), bool(flags & 2)))
    return out


def sheets(source):
    """The workbook's sheets, in list order. `source` is a path, bytes or a binary file."""
    host = _Host(source)
    try:
        return _sheet_list(host)
    finally:
        host.close()


def _choose(host, sheet):
    """The sheet a caller names: None for the first visible worksheet (as xlsview shows by
    default), an int for its 1-based position, a str for its name (or, when no sheet has that
    name, its position in digits, as xlsview's --sheet takes it), or a Sheet from sheets()."""
    listed = _sheet_list(host)
    if sheet is None:
        for pick in [s for s in listed if s.visibility == "visible"] + listed:
            if pick.convertible:
                return pick
        raise NoSuchSheet("the workbook has no worksheet to show", path=host.source.path)
    if isinstance(sheet, Sheet):
        sheet = sheet.index
    if isinstance(sheet, str):
        for s in listed:
            if s.name == sheet:
                return s
        if sheet.isdigit() and sheet.isascii():
            sheet = int(sheet)
    if isinstance(sheet, int) and not isinstance(sheet, bool) and 1 <= sheet <= len(listed):
        return listed[sheet - 1]
    if isinstance(sheet, (int, str)) and not isinstance(sheet, bool):
        raise NoSuchSheet(f"no sheet {sheet!r} (the workbook has {len(listed)}; sheets count "
                          "from 1)", path=host.source.path)
    raise TypeError(f"a sheet is named by an int, a str or a Sheet, not {type(sheet).__name__}")


# ---- values -------------------------------------------------------------------------------

_MS_PER_DAY = 86_400_000
_BASE_1904 = _dt.datetime(1904, 1, 1)
_BASE_1900_EARLY = _dt.datetime(1899, 12, 31)  # serial 1 is 1900-01-01
_BASE_1900 = _dt.datetime(1899, 12, 30)  # from serial 61 (1900-03-01) on, past the 29 February


def _date_value(serial, flags):
    """A date serial as datetime.date (a date format, whole day), datetime.datetime (a date
    with a time of day), datetime.time (a time format, under one day) or datetime.timedelta (a
    time format, a day or more, or negative: an elapsed time). Rounded to the millisecond, as
    spreadsheets keep times. The serial itself (a float) when it names no calendar day: the
    29 February 1900 that the 1900 date system counts, a negative date, or past the year 9999."""
    if not _math.isfinite(serial):
        return serial
    total = round(serial * _MS_PER_DAY)
    if not flags & _native.VALUE_DATE:
        if 0 <= total < _MS_PER_DAY:
            seconds, ms = divmod(total, 1000)
            return _dt.time(seconds // 3600, seconds // 60 % 60, seconds % 60, ms * 1000)
        return _dt.timedelta(milliseconds=total)
    days, ms = divmod(total, _MS_PER_DAY)
    if flags & _native.VALUE_DATE1904:
        base = _BASE_1904
    elif days >= 61:
        base = _BASE_1900
    elif days == 60:
        return serial
    else:
        base = _BASE_1900_EARLY
    if days < 0:
        return serial
    try:
        moment = base + _dt.timedelta(days=days, milliseconds=ms)
    except OverflowError:
        return serial
    if flags & _native.VALUE_TIME or ms:
        return moment
    return moment.date()


def _python_value(text, value):
    kind = value.type
    if kind == _native.VALUE_NUMBER:
        number = value.number
        if value.flags & (_native.VALUE_DATE | _native.VALUE_TIME):
            return _date_value(number, value.flags)
        # A whole number that its cell shows as that integer (the General format, or "0") is an
        # int; any other format (currency, percent, decimals) keeps the float.
        if number.is_integer() and text is not None and abs(number) < 1e15 and \
                text == str(int(number)):
            return int(number)
        return number
    if kind == _native.VALUE_TEXT:
        return text if text is not None else ""
    if kind == _native.VALUE_BOOLEAN:
        return value.code != 0
    if kind == _native.VALUE_ERROR:
        return XlsError(value.code, value.errorText.decode("ascii", "replace"))
    return None


def _cells(source, sheet, values, texts=True):
    """(row, column, value) of every cell of a sheet, 1-based, in file order."""
    host = _Host(source)
    host.texts = texts
    try:
        chosen = _choose(host, sheet)
        # Values: numbers under General with all their digits, so that an int can be told from
        # its text. Display texts: as the grid shows them, fitted to their columns.
        context = host.open(chosen.offset, _native.OPTION_FULL_VALUES if values else 0)
        if context is None:
            return
        for row, column, text, value in host.cells(context, values):
            yield row, column, _python_value(text, value) if values else text
    finally:
        host.close()


def rows(source, sheet=None, values=True):
    """One tuple per row of the sheet, from row 1 to its last row with a cell; a row holds its
    cells from column 1 up to its last cell, gaps and blank cells as None, and a row without
    cells is the empty tuple (). With values=True: float, int (a whole number shown as that
    integer), str, bool, datetime.date/datetime/time/timedelta for date and time formats,
    XlsError for error cells, None for blanks. With values=False: the texts the grid shows,
    fitted to their columns (None where a cell shows nothing).

    Rows are streamed: each is handed out once its last cell has been read, so memory holds
    only the rows still open. Most files keep their cells in row order, not all: a quick first
    pass (row numbers only, no texts or values) learns where each row ends, so that a file
    whose cells come back to earlier rows gives its rows complete too."""
    if not isinstance(source, (str, bytes, bytearray, memoryview, _os.PathLike)):
        source = _Source(source).file  # two passes: one that cannot seek is read into memory
    ends = {}
    for ordinal, (row, _column, _value) in enumerate(_cells(source, sheet, False, texts=False)):
        ends[row] = ordinal
    pending, current = {}, 1
    last_row = max(ends, default=0)
    for ordinal, (row, column, value) in enumerate(_cells(source, sheet, values)):
        pending.setdefault(row, {})[column] = value
        while current <= last_row and ends.get(current, -1) <= ordinal:
            yield _row_tuple(pending.pop(current, {}))
            current += 1
    # The second pass met fewer cells than the first (the file changed in between): hand out
    # what was read.
    while current <= last_row:
        yield _row_tuple(pending.pop(current, {}))
        current += 1


def _row_tuple(cells):
    line = [None] * max(cells, default=0)
    for c, value in cells.items():
        line[c - 1] = value
    return tuple(line)


def _grid(source, sheet, values):
    """Every row as a list, every cell in place whatever the file order."""
    grid = {}
    for row, column, value in _cells(source, sheet, values):
        grid.setdefault(row, {})[column] = value
    height = max(grid, default=0)
    width = max((max(r) for r in grid.values()), default=0)
    out = []
    for r in range(1, height + 1):
        line = [None] * width
        for c, value in grid.get(r, {}).items():
            line[c - 1] = value
        out.append(line)
    return out


def read_frame(source, sheet=None, header=0, values=True):
    """The sheet as a pandas DataFrame, as wide as its widest row. `header`: the 0-based row
    that names the columns (the rows above it are left out), or None for none (columns 0, 1,
    ...); blank header cells are "Unnamed: N" and repeated names get ".1", ".2", as in
    pandas.read_excel. Empty rows inside the sheet are kept, as rows of None/NaN."""
    import pandas

    grid = _grid(source, sheet, values)
    width = len(grid[0]) if grid else 0
    if header is None:
        return pandas.DataFrame(grid, columns=range(width))
    if not isinstance(header, int) or isinstance(header, bool) or header < 0:
        raise TypeError("header is a row number from 0, or None")
    names = grid[header] if header < len(grid) else [None] * width
    return pandas.DataFrame(grid[header + 1:], columns=_column_names(names))


def _column_names(cells):
    names, seen = [], {}
    for i, cell in enumerate(cells):
        name = f"Unnamed: {i}" if cell is None or cell == "" else cell
        if name in seen:
            seen[name] += 1
            name = f"{name}.{seen[name]}"
        else:
            seen[name] = 0
        names.append(name)
    return names
