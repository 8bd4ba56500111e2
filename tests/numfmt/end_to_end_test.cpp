// Custom formats from the FORMAT records of a BIFF8 workbook to the display texts and colours of
// NUMBER and LABELSST cells.
#include <gtest/gtest.h>

#include <string>

#include "biff_builder.h"
#include "test_host.h"

namespace xlstest {
namespace {

Bytes format8(uint16_t index, std::string_view text) {
  return Bytes().u16(index).u16(uint16_t(text.size())).u8(0).str(text);
}
Bytes xf8(uint16_t formatIndex) {
  return Bytes().u16(0).u16(formatIndex).u16(0x0001).u8(0x20).u8(0).u8(0).u8(0).fill(10);
}
Bytes number(uint16_t row, uint16_t column, uint16_t xf, double value) {
  return Bytes().u16(row).u16(column).u16(xf).f64(value);
}
Bytes labelSst(uint16_t row, uint16_t column, uint16_t xf, uint32_t index) {
  return Bytes().u16(row).u16(column).u16(xf).u32(index);
}

TEST(EndToEnd, CustomFormatsReachTheCells) {
  BiffBuilder b;
  b.bof(Biff::v8, Substream::globals)
      .record(rec::FORMAT, format8(164, "[Red]0.00;[Blue](0.00);\"zero\";\"<\"@\">\""))
      .record(rec::FORMAT, format8(165, "dddd d mmmm yyyy h:mm AM/PM"))
      .record(rec::FORMAT, format8(166, "[Green]# ?\?/?\?"))
      .record(rec::XF, xf8(0))    // 0: General
      .record(rec::XF, xf8(164))  // 1
      .record(rec::XF, xf8(165))  // 2
      .record(rec::XF, xf8(166))  // 3
      .record(rec::SST, Bytes().u32(1).u32(1).u16(3).u8(0).str("abc"))
      .eof();
  const uint32_t sheetOffset = b.offset();
  b.bof(Biff::v8, Substream::worksheet)
      .record(rec::NUMBER, number(0, 0, 1, 5))
      .record(rec::NUMBER, number(1, 0, 1, -5))
      .record(rec::NUMBER, number(2, 0, 1, 0))
      .record(rec::LABELSST, labelSst(3, 0, 1, 0))
      .record(rec::NUMBER, number(4, 0, 2, 36224.75))
      .record(rec::NUMBER, number(5, 0, 3, 1.5));
  // A column of cells sharing one code.
  for (uint16_t row = 6; row < 206; ++row) b.record(rec::NUMBER, number(row, 1, 1, row));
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
      {6, "1.5", 0x0000FF00},  // a fraction section: the General rule, in the section's colour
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

}  // namespace
}  // namespace xlstest
