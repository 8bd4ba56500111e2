"""read_frame: a sheet as a pandas DataFrame, with or without a header row."""
import datetime as dt
import os
import unittest

import xlsfilter
from fixtures import Sheet

try:
    import pandas
except ImportError:
    pandas = None

SAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "samples",
                      "sample.xls")


@unittest.skipIf(pandas is None, "pandas is not installed (Debian: python3-pandas)")
class ReadFrame(unittest.TestCase):
    def test_the_header_row_names_the_columns(self):
        frame = xlsfilter.read_frame(SAMPLE, "Summary")
        self.assertEqual(list(frame.columns),
                         ["Item", "Quantity", "Price", "Delivered", "Share", "Note"])
        self.assertEqual(frame.shape, (8, 6))
        self.assertEqual(frame.iloc[0].tolist(),
                         ["Apples", 120, 0.5, dt.date(2024, 3, 1), 0.25, "fresh"])
        self.assertEqual(frame["Price"].dtype, "float64")

    def test_header_choices(self):
        sheet = Sheet().label(1, 1, "title").label(2, 1, "x").label(2, 3, "x").label(2, 4, "y") \
            .number(3, 1, 1).number(3, 4, 2.5).bytes()
        cases = [
            (None, [0, 1, 2, 3], 3),
            (0, ["title", "Unnamed: 1", "Unnamed: 2", "Unnamed: 3"], 2),
            (1, ["x", "Unnamed: 1", "x.1", "y"], 1),  # the rows above a header are left out
            (5, ["Unnamed: 0", "Unnamed: 1", "Unnamed: 2", "Unnamed: 3"], 0),
        ]
        for header, columns, height in cases:
            with self.subTest(header=header):
                frame = xlsfilter.read_frame(sheet, header=header)
                self.assertEqual(list(frame.columns), columns)
                self.assertEqual(len(frame), height)
        self.assertEqual(xlsfilter.read_frame(sheet, header=1).iloc[0].tolist()[3], 2.5)
        with self.assertRaises(TypeError):
            xlsfilter.read_frame(sheet, header="0")

    def test_cells_out_of_row_order_and_an_empty_sheet(self):
        sheet = Sheet().label(2, 1, "a2").label(1, 1, "a1").number(2, 2, 7).bytes()
        frame = xlsfilter.read_frame(sheet, header=None)
        self.assertEqual(frame[0].tolist(), ["a1", "a2"])
        self.assertTrue(pandas.isna(frame[1][0]))
        self.assertEqual(frame[1][1], 7)
        empty = xlsfilter.read_frame(SAMPLE, "Empty")
        self.assertEqual(empty.shape, (0, 0))

    def test_display_texts(self):
        frame = xlsfilter.read_frame(SAMPLE, 1, values=False)
        self.assertEqual(frame.iloc[0].tolist(),
                         ["Apples", "120", "$0.50", "2024-03-01", "25.0%", "fresh"])


if __name__ == "__main__":
    unittest.main()
