"""Small BIFF2 worksheets built in code, one record at a time, for the reader's tests."""
import struct


def record(kind, data=b""):
    """One record: 16-bit id, 16-bit length, the data."""
    return struct.pack("<HH", kind, len(data)) + data


class Sheet:
    """A BIFF2 worksheet: FORMAT records (referred to by their position), then cells in the
    order they are added."""

    def __init__(self, formats=("General",), date1904=False, code_page=None):
        self.encoding = f"cp{code_page}" if code_page else "latin-1"
        self.prologue = record(0x0042, struct.pack("<H", code_page)) if code_page else b""
        self.prologue += b"".join(record(0x001E, struct.pack("<B", len(code)) + code.encode())
                                 for code in formats)
        if date1904:
            self.prologue += record(0x0022, struct.pack("<H", 1))
        self.cells = []

    def _cell(self, kind, row, column, fmt, value):
        # Cell attributes: no XF, font 0 with the number format's position, no alignment.
        self.cells.append(record(kind, struct.pack("<HHBBB", row - 1, column - 1, 0, fmt, 0)
                                 + value))
        return self

    def number(self, row, column, value, fmt=0):
        return self._cell(0x0003, row, column, fmt, struct.pack("<d", value))

    def label(self, row, column, text):
        data = text.encode(self.encoding)
        return self._cell(0x0004, row, column, 0, struct.pack("<B", len(data)) + data)

    def boolean(self, row, column, value):
        return self._cell(0x0005, row, column, 0, struct.pack("<BB", int(value), 0))

    def error(self, row, column, code):
        return self._cell(0x0005, row, column, 0, struct.pack("<BB", code, 1))

    def blank(self, row, column):
        return self._cell(0x0001, row, column, 0, b"")

    def bytes(self):
        return (record(0x0009, struct.pack("<HH", 0x0002, 0x0010)) + self.prologue
                + b"".join(self.cells) + record(0x000A))
