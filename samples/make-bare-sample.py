#!/usr/bin/python3
"""Writes samples/sample-bare.xls, a small BIFF2 worksheet: a bare record stream, no compound
document around it, so that the library reads it without the compound-file module (the first
host example of README.md reads it).

usage: samples/make-bare-sample.py [OUTPUT]   (default: sample-bare.xls beside this script)

Needs only python3. The sheet holds a heading row, two rows of text and numbers, a total and a
boolean; the README shows what the example prints for it, so change them together.
"""
import os
import struct
import sys

ATTRIBUTES = b"\x00\x00\x00"  # BIFF2 cell attributes: no format, font 0, no alignment flags


def record(kind, data):
    """One BIFF record: 16-bit id, 16-bit length, the data."""
    return struct.pack("<HH", kind, len(data)) + data


def cell(kind, row, column, value):
    return record(kind, struct.pack("<HH", row, column) + ATTRIBUTES + value)


def label(row, column, text):
    data = text.encode("latin-1")
    return cell(0x0004, row, column, struct.pack("<B", len(data)) + data)


def integer(row, column, value):
    return cell(0x0002, row, column, struct.pack("<H", value))


def number(row, column, value):
    return cell(0x0003, row, column, struct.pack("<d", value))


def boolean(row, column, value):
    return cell(0x0005, row, column, struct.pack("<BB", 1 if value else 0, 0))


def sheet():
    rows = [
        [label(0, 0, "Fruit"), label(0, 1, "Quantity"), label(0, 2, "Price")],
        [label(1, 0, "Apples"), integer(1, 1, 120), number(1, 2, 0.5)],
        [label(2, 0, "Pears"), integer(2, 1, 75), number(2, 2, 0.75)],
        [label(3, 0, "Total"), integer(3, 1, 195), number(3, 2, 116.25)],
        [label(4, 0, "Checked"), boolean(4, 1, True)],
    ]
    out = record(0x0009, struct.pack("<HH", 0x0002, 0x0010))  # BOF: BIFF2 worksheet
    # DIMENSIONS: first row, last row + 1, first column, last column + 1
    out += record(0x0000, struct.pack("<HHHH", 0, len(rows), 0, 3))
    for r in rows:
        out += b"".join(r)
    return out + record(0x000A, b"")  # EOF


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "sample-bare.xls")
    with open(path, "wb") as f:
        f.write(sheet())


if __name__ == "__main__":
    main()
