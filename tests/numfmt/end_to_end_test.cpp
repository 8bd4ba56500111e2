// Custom formats from the FORMAT records of a BIFF8 workbook to the display texts and colours of
// NUMBER and LABELSST cells.
#include <gtest/gtest.h>

#include <string>

#include "biff_builder.h"
#include "test_host.h"

namespace xlstest {
namespace {

TEST(EndToEnd, CustomFormatsReachTheCells) {
  BiffBuilder b;
  b.bof(Biff::v8, Substream::globals)
      .record(rec::FORMAT, body8::format(164, "[Red]0.00;[Blue](0.00);\"zero\";\"<\"@\">\""))
      .record(rec::FORMAT, body8::format(165, "dddd d mmmm yyyy h:mm AM/PM"))
      .record(rec::FORMAT, body8::format(166, "[Green]# ?\?/?\?"))
      .record(rec::XF, body8::xf(0))    // 0: General
      .record(rec::XF, body8::xf(164))  // 1
      .record(rec::XF, body8::xf(165))  // 2
      .record(rec::XF, body8::xf(166))  // 3
      .record(rec::SST, Bytes().u32(1).u32(1).u16(3).u8(0).str("abc"))
      .eof();
  const uint32_t sheetOffset = b.offset();
  b.bof(Biff::v8, Substream::worksheet)
      .record(rec::NUMBER, body8::number(0, 0, 1, 5))
      .record(rec::NUMBER, body8::number(1, 0, 1, -5))
      .record(rec::NUMBER, body8::number(2, 0, 1, 0))
      .record(rec::LABELSST, body8::labelSst(3, 0, 1, 0))
      .record(rec::NUMBER, body8::number(4, 0, 2, 36224.75))
      .record(rec::NUMBER, body8::number(5, 0, 3, 1.5));
  // A column of cells sharing one code.
  for (uint16_t row = 6; row < 206; ++row) b.record(rec::NUMBER, body8::number(row, 1, 1, row));
  b.eof();

  TestHost host(b.bytes());
  const SheetRun run = host.run(sheetOffset);
  ASSERT_TRUE(run.opened);
  struct Expected {
    int32_t row;
    const char* text;
    int32_t colour;
  };
  const Expected expected[] = {
      {1, "5.00", 0x000000FF},
      {2, "(5.00)", 0x00FF0000},
      {3, "zero", 0},
      {4, "<abc>", -2},  // a text cell: the colour is not the engine's
      {5, "Friday 5 March 1999 6:00 PM", 0},
      {6, "1  1/2 ", 0x0000FF00},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.row);
    const Rec* cell = run.cellAt(e.row, 1);
    ASSERT_NE(cell, nullptr);
    ASSERT_TRUE(cell->hasText);
    EXPECT_EQ(cell->text, e.text);
    if (e.colour != -2) {
      EXPECT_EQ(cell->p.cell.attr.textColour, e.colour);
    }
  }
  for (int32_t row = 7; row <= 206; ++row) {
    const Rec* cell = run.cellAt(row, 2);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text, std::to_string(row - 1) + ".00");
  }
  // The parsed-code cache is released with the document.
  EXPECT_EQ(host.heap.live, 0);
}

TEST(EndToEnd, GeneralSectionsFitTheirColumn) {
  BiffBuilder b;
  b.bof(Biff::v8, Substream::globals)
      .record(rec::FORMAT, body8::format(164, "[Blue]General"))
      .record(rec::FORMAT, body8::format(165, "\"Total \"General"))
      .record(rec::FORMAT, body8::format(166, "General;-General"))
      .record(rec::FORMAT, body8::format(167, "[Cyan]@"))
      .record(rec::XF, body8::xf(0))
      .record(rec::XF, body8::xf(164))  // 1
      .record(rec::XF, body8::xf(165))  // 2
      .record(rec::XF, body8::xf(166))  // 3
      .record(rec::XF, body8::xf(167))  // 4
      .eof();
  const uint32_t sheetOffset = b.offset();
  b.bof(Biff::v8, Substream::worksheet)
      // Column B two characters wide (512/256 characters); column A keeps the default 8.
      .record(rec::COLINFO, Bytes().u16(1).u16(1).u16(512).u16(0).u16(0).u16(0))
      .record(rec::NUMBER, body8::number(0, 0, 1, 3.14159265358979))
      .record(rec::NUMBER, body8::number(1, 0, 2, 3.14159265358979))
      .record(rec::NUMBER, body8::number(2, 0, 3, -5))
      .record(rec::NUMBER, body8::number(0, 1, 1, 12.345))
      .record(rec::NUMBER, body8::number(3, 0, 4, -12.34))
      .eof();
  TestHost host(b.bytes());
  const SheetRun run = host.run(sheetOffset);
  ASSERT_TRUE(run.opened);
  struct Expected {
    int32_t row, column;
    const char* text;
    int32_t colour;
  };
  const Expected expected[] = {
      {1, 1, "3.14159", 0x00FF0000},
      {2, 1, "Total 3.14159", 0},  // the number gets the column's budget, the literal comes on top
      {3, 1, "-5", 0},
      {1, 2, "12", 0x00FF0000},
      {4, 1, "-12.34", 0},  // a text section: the General rule, in no section's colour
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(std::to_string(e.row) + "," + std::to_string(e.column));
    const Rec* cell = run.cellAt(e.row, e.column);
    ASSERT_NE(cell, nullptr);
    ASSERT_TRUE(cell->hasText);
    EXPECT_EQ(cell->text, e.text);
    EXPECT_EQ(cell->p.cell.attr.textColour, e.colour);
  }
  EXPECT_EQ(host.heap.live, 0);
}

}  // namespace
}  // namespace xlstest
