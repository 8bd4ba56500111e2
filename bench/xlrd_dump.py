"""Reads every cell of the first worksheet with xlrd and writes the values as CSV.

    python3 xlrd_dump.py FILE
"""
import csv
import sys

import xlrd


def main():
    book = xlrd.open_workbook(sys.argv[1], on_demand=True)
    sheet = book.sheet_by_index(0)
    out = csv.writer(sys.stdout)
    for r in range(sheet.nrows):
        out.writerow([sheet.cell_value(r, c) for c in range(sheet.ncols)])


if __name__ == "__main__":
    main()
