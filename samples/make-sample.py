#!/usr/bin/python3
"""Writes samples/sample.xls, the small BIFF8 workbook bundled with the project.

usage: samples/make-sample.py [OUTPUT]   (default: sample.xls beside this script)

Needs python3-xlwt. The workbook holds four sheets: "Summary" (text, numbers, dates, fonts,
colours, fills, borders, column widths), "Formats" (built-in and custom number formats),
"Empty" (no cells at all) and "Hidden" (a hidden sheet). The tests read known texts from it,
so change the cells only together with tests/tools/.
"""
import datetime
import os
import sys

import xlwt


def style(font=None, fill=None, borders=None, align=None, num=None):
    """An XFStyle from short descriptions: font dict, fill colour name, borders dict, alignment."""
    s = xlwt.XFStyle()
    if font:
        f = xlwt.Font()
        f.name = font.get("name", "Arial")
        f.height = font.get("points", 10) * 20
        f.bold = font.get("bold", False)
        f.italic = font.get("italic", False)
        f.underline = font.get("underline", False)
        f.struck_out = font.get("strike", False)
        if "colour" in font:
            f.colour_index = xlwt.Style.colour_map[font["colour"]]
        s.font = f
    if fill:
        p = xlwt.Pattern()
        p.pattern = xlwt.Pattern.SOLID_PATTERN
        p.pattern_fore_colour = xlwt.Style.colour_map[fill]
        s.pattern = p
    if borders:
        b = xlwt.Borders()
        for side, (line, colour) in borders.items():
            setattr(b, side, line)
            setattr(b, side + "_colour", xlwt.Style.colour_map[colour])
        s.borders = b
    if align:
        a = xlwt.Alignment()
        a.horz = {"left": a.HORZ_LEFT, "center": a.HORZ_CENTER, "right": a.HORZ_RIGHT}[align]
        s.alignment = a
    if num:
        s.num_format_str = num
    return s


def summary(book):
    ws = book.add_sheet("Summary")
    header = style(font={"bold": True, "colour": "white"}, fill="dark_blue", align="center",
                   borders={"bottom": (xlwt.Borders.THICK, "black")})
    for col, title in enumerate(["Item", "Quantity", "Price", "Delivered", "Share", "Note"]):
        ws.write(0, col, title, header)

    money = style(num='"$"#,##0.00')
    date = style(num="yyyy-mm-dd")
    percent = style(num="0.0%")
    rows = [
        ("Apples", 120, 0.5, datetime.date(2024, 3, 1), 0.25, "fresh"),
        ("Pears", 75, 0.75, datetime.date(2024, 3, 15), 0.125, "ripe"),
        ("Cherries", 1250, 4.2, datetime.date(2024, 6, 30), 0.5, "seasonal"),
        ("Plums", 3, 12.0, datetime.date(2023, 12, 24), 0.125, ""),
    ]
    for r, (item, qty, price, when, share, note) in enumerate(rows, start=1):
        ws.write(r, 0, item)
        ws.write(r, 1, qty)
        ws.write(r, 2, price, money)
        ws.write(r, 3, when, date)
        ws.write(r, 4, share, percent)
        if note:
            ws.write(r, 5, note, style(font={"italic": True, "colour": "blue"}))

    # Row 7 is left empty on purpose: viewers keep empty rows inside the used range.
    total = style(font={"bold": True, "colour": "red"}, fill="yellow",
                  borders={"top": (xlwt.Borders.THIN, "black"),
                           "bottom": (xlwt.Borders.DOUBLE, "black")})
    ws.write(6, 0, "Total", total)
    ws.write(6, 1, 1448, total)
    ws.write(6, 2, 5402.25, style(num='"$"#,##0.00', font={"bold": True}))
    ws.write(7, 0, "Checked", style(font={"underline": True}))
    ws.write(7, 1, True)
    ws.write(8, 0, "Centred", style(align="center", borders={
        "left": (xlwt.Borders.MEDIUM, "green"), "right": (xlwt.Borders.MEDIUM, "green"),
        "top": (xlwt.Borders.DASHED, "green"), "bottom": (xlwt.Borders.DOTTED, "green")}))
    ws.write(8, 5, "right", style(align="right", font={"name": "Courier New", "points": 12}))

    widths = [14, 10, 12, 12, 8, 16]  # characters
    for col, chars in enumerate(widths):
        ws.col(col).width = chars * 256
    ws.row(0).height_mismatch = True
    ws.row(0).height = 400  # twips


def formats(book):
    ws = book.add_sheet("Formats")
    bold = style(font={"bold": True})
    for col, title in enumerate(["Format", "Value", "Shown"]):
        ws.write(0, col, title, bold)
    cases = [
        ("General", 1234.5),
        ("0.00", 3.14159),
        ("#,##0", 1234567),
        ("0%", 0.256),
        ("0.00E+00", 12345.678),
        ("# ?/?", 1.25),
        ("d-mmm-yy", 45000),
        ("h:mm AM/PM", 0.75),
        ('#,##0.0," K"', 98765),
        ("[Red]0.00;[Blue]-0.00", -42.5),
        ('"Total: "0', 7),
        ("@", "text as text"),
    ]
    for r, (code, value) in enumerate(cases, start=1):
        ws.write(r, 0, code)
        ws.write(r, 1, value)
        ws.write(r, 2, value, style(num=code))
    ws.col(0).width = 24 * 256
    ws.col(1).width = 12 * 256
    ws.col(2).width = 16 * 256


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "sample.xls")
    book = xlwt.Workbook()
    summary(book)
    formats(book)
    book.add_sheet("Empty")
    hidden = book.add_sheet("Hidden")
    hidden.write(0, 0, "not shown by default")
    hidden.visibility = 1
    book.save(out)


if __name__ == "__main__":
    main()
