// NUMBER cells of a whole BIFF8 workbook, from the FORMAT and XF records of the globals to the
// display texts of the cells.
#include <gtest/gtest.h>

#include <string>

#include "biff_builder.h"
#include "test_host.h"

namespace xlstest {
namespace {

TEST(EndToEnd, NumberCellsThroughTheirFormats) {
  BiffBuilder b;
  b.bof(Biff::v8, Substream::globals)
      .record(rec::FORMAT, body8::format(164, "0.0"))
      .record(rec::FORMAT, body8::format(300, "0.00%"))  // past 255, after a gap
      .record(rec::XF, body8::xf(0))                     // 0: General
      .record(rec::XF, body8::xf(14))                    // 1: built-in m/d/yy
      .record(rec::XF, body8::xf(164))                   // 2: "0.0"
      .record(rec::XF, body8::xf(300))                   // 3: "0.00%"
      .record(rec::XF, body8::xf(38))                    // 4: built-in red negatives
      .record(rec::XF, body8::xf(48))                    // 5: engineering notation
      .eof();
  const uint32_t sheetOffset = b.offset();
  b.bof(Biff::v8, Substream::worksheet)
      // Column B two characters wide (512/256 characters).
      .record(rec::COLINFO, Bytes().u16(1).u16(1).u16(512).u16(0).u16(0).u16(0))
      .record(rec::NUMBER, body8::number(0, 0, 0, 3.14159265358979))
      .record(rec::NUMBER, body8::number(0, 1, 0, 12.345))
      .record(rec::NUMBER, body8::number(1, 0, 1, 35000.75))
      .record(rec::NUMBER, body8::number(2, 0, 2, 2.26))
      .record(rec::NUMBER, body8::number(3, 0, 3, 0.125))
      .record(rec::NUMBER, body8::number(4, 0, 4, -1234.4))
      .record(rec::NUMBER, body8::number(5, 0, 4, 1234.4))
      .record(rec::NUMBER, body8::number(6, 0, 5, 12345))
      .eof();

  TestHost host(b.bytes());
  const SheetRun run = host.run(sheetOffset);
  ASSERT_TRUE(run.opened);
  struct Expected {
    int32_t row, column;
    const char* text;
    bool red;
  };
  const Expected expected[] = {
      {1, 1, "3.14159", false},   // 8 characters of the default width
      {1, 2, "12", false},        // 2 characters: the rounded whole number
      {2, 1, "10/28/95", false},  //
      {3, 1, "2.3", false},       // custom index 164 holding a built-in text
      {4, 1, "12.50%", false},    // custom index 300 holding a built-in text
      {5, 1, "(1,234)", true},    //
      {6, 1, "1,234 ", false},   {7, 1, "12.3E+3", false},
  };
  for (const Expected& e : expected) {
    const Rec* cell = run.cellAt(e.row, e.column);
    ASSERT_NE(cell, nullptr) << e.row << "," << e.column;
    ASSERT_TRUE(cell->hasText) << e.row << "," << e.column;
    EXPECT_EQ(cell->text, e.text) << e.row << "," << e.column;
    EXPECT_EQ(cell->p.cell.attr.textColour == 0x000000FF, e.red) << e.row << "," << e.column;
  }
  EXPECT_EQ(host.heap.live, 0);
}

}  // namespace
}  // namespace xlstest
