// The sheet's layout records: used range, widths, heights, margins, print options, scaling.
#include <cmath>
#include <limits>

#include "workbook_fixture.h"

using namespace xlstest;

namespace {

// Lays out six 16-bit fields, 12 bytes in all, with both column bounds inclusive. The final zero
// word completes the record.
Bytes colInfo(uint16_t first, uint16_t last, uint16_t width, uint16_t xf, uint16_t options) {
  return Bytes{}.u16(first).u16(last).u16(width).u16(xf).u16(options).u16(0);
}

}  // namespace

TEST(SheetSettings, Dimensions) {
  struct Case {
    Generation g;
    Bytes body;
    int32_t rows, columns;
  };
  // Each pair in the body is a first index and an end index, and the expected counts come from the
  // end one: rows 1 to 300 and columns 2 to 9 give 300 and 9. Row bounds are 16-bit in the older
  // layouts and 32-bit in BIFF8, so reading with the wrong width would also shift the column
  // fields.
  const Case cases[] = {
      {kBiff2, Bytes{}.u16(0).u16(12).u16(0).u16(5), 12, 5},
      {kBiff5, Bytes{}.u16(1).u16(300).u16(2).u16(9).u16(0), 300, 9},
      // The BIFF8 layout follows the generation, whichever stream held the workbook.
      {kBiff8, Bytes{}.u32(0).u32(300).u16(0).u16(40).u16(0), 300, 40},
      // A used range down to the last row: 65536, not its low 16 bits.
      {kBiff8, Bytes{}.u32(65534).u32(65536).u16(0).u16(1).u16(0), 65536, 1},
      // More rows than a BIFF8 sheet has: the sheet's 65536.
      {kBiff8, Bytes{}.u32(0).u32(70000).u16(0).u16(40).u16(0), 65536, 40},
      {kBiff8, Bytes{}.u32(0).u32(0xFFFFFFFF).u16(0).u16(2).u16(0), 65536, 2},
  };
  for (const Case& c : cases) {
    // kBiff5 and kBiff8 share biffVersion 8, so the flag is added to tell them apart: 80 against
    // 81.
    SCOPED_TRACE(int(c.g.biffVersion) * 10 + c.g.isBiff8);
    TableFixture f(recordsOf(rec::DIMENSIONS, {c.body}), c.g);
    ASSERT_EQ(f.feed(xlsHandleDimensions), 0);
    EXPECT_EQ(f.ctx->rowCount, c.rows);
    EXPECT_EQ(f.ctx->columnCount, c.columns);
    // With no record left the reader reports 0x0A, so this also checks that the handler consumed
    // its whole record.
    EXPECT_EQ(f.nextType(), 0x0Au);
  }
}

TEST(SheetSettings, FlagsAndDateSystem) {
  BiffBuilder b;
  b.record(rec::DATEMODE, Bytes{}.u16(1));
  TableFixture f(b);
  ASSERT_EQ(f.feed(xlsHandle1904), 0);
  EXPECT_TRUE(f.ctx->date1904);

  TableFixture two(recordsOf(rec::DATEMODE, {Bytes{}.u16(2)}));
  // Starting from true makes the handler write false for the value 2, rather than leave a default
  // in place.
  two.ctx->date1904 = true;
  ASSERT_EQ(two.feed(xlsHandle1904), 0);
  EXPECT_FALSE(two.ctx->date1904);

  BiffBuilder p;
  // The feeds below have to follow this order of records, because feed hands over whichever record
  // comes next. The final 7 checks that a non-zero value is stored as 1.
  p.record(rec::PRINTHEADERS, Bytes{}.u16(0)).record(rec::PRINTGRIDLINES, Bytes{}.u16(0));
  p.record(rec::PRINTHEADERS, Bytes{}.u16(7));
  TableFixture print(p);
  ASSERT_EQ(print.feed(xlsHandlePrintHeaders), 0);
  EXPECT_EQ(print.ctx->printHeadings, 0);
  ASSERT_EQ(print.feed(xlsHandlePrintGridlines), 0);
  EXPECT_EQ(print.ctx->printGridlines, 0);
  ASSERT_EQ(print.feed(xlsHandlePrintHeaders), 0);
  EXPECT_EQ(print.ctx->printHeadings, 1);
}

TEST(SheetSettings, Margins) {
  BiffBuilder b;
  // Margins arrive in inches and are stored at 1440 to the inch: 0.75 becomes 1080. Valid values
  // come first so that the rejected records after them have something to overwrite if a check is
  // lost. feedAll also requires the handler to return 0 for the rejected ones.
  b.record(rec::LEFTMARGIN, Bytes{}.f64(0.75));
  b.record(rec::RIGHTMARGIN, Bytes{}.f64(0.1));
  b.record(rec::TOPMARGIN, Bytes{}.f64(1.0));
  b.record(rec::BOTTOMMARGIN, Bytes{}.f64(-0.5));
  // Left as they were: not a number, too large, and a record too short for the value.
  b.record(rec::LEFTMARGIN, Bytes{}.f64(std::numeric_limits<double>::quiet_NaN()));
  b.record(rec::RIGHTMARGIN, Bytes{}.f64(1e300));
  b.record(rec::TOPMARGIN, Bytes{}.u32(0));
  TableFixture f(b);
  f.feedAll(xlsHandleMargin);
  EXPECT_EQ(f.ctx->leftMargin, 1080);
  EXPECT_EQ(f.ctx->rightMargin, 144);
  EXPECT_EQ(f.ctx->topMargin, 1440);
  EXPECT_EQ(f.ctx->bottomMargin, -719);  // toward zero: -720 + 0.5
}

TEST(SheetSettings, DefaultWidthAndHeight) {
  TableFixture sheet(recordsOf(rec::DEFCOLWIDTH, {Bytes{}.u16(10)}));
  ASSERT_EQ(sheet.feed(xlsHandleDefColWidth), 0);
  // 10 characters at 12 to the inch are 10 * 1440 / 12 = 1200. With charsPerInch set to 6 below,
  // the same record gives 2400.
  EXPECT_EQ(sheet.ctx->defaultColumnWidth, 1200);

  TableFixture macro(recordsOf(rec::DEFCOLWIDTH, {Bytes{}.u16(10)}));
  macro.ctx->charsPerInch = 6;
  ASSERT_EQ(macro.feed(xlsHandleDefColWidth), 0);
  EXPECT_EQ(macro.ctx->defaultColumnWidth, 2400);

  // The height follows an option word here, while DEFAULTROWHEIGHT2 holds the height alone. The
  // top bit of 0x8120 is not part of the height: 0x0120 is 288.
  TableFixture row(recordsOf(rec::DEFAULTROWHEIGHT, {Bytes{}.u16(0).u16(0x8120)}), kBiff8);
  ASSERT_EQ(row.feed(xlsHandleDefaultRowHeight), 0);
  EXPECT_EQ(row.ctx->defaultRowHeight, 288);

  TableFixture row2(recordsOf(rec::DEFAULTROWHEIGHT2, {Bytes{}.u16(0x8120)}), kBiff2);
  ASSERT_EQ(row2.feed(xlsHandleDefaultRowHeight), 0);
  EXPECT_EQ(row2.ctx->defaultRowHeight, 288);

  // The option word is present but the height is missing. The handler still succeeds and the
  // height is 255, not 0.
  TableFixture cut(recordsOf(rec::DEFAULTROWHEIGHT, {Bytes{}.u16(0)}), kBiff8);
  ASSERT_EQ(cut.feed(xlsHandleDefaultRowHeight), 0);
  EXPECT_EQ(cut.ctx->defaultRowHeight, 255);
}

TEST(SheetSettings, ColumnWidthsAndColours) {
  // Cell format 0: solid red fill (BIFF5), so the columns that name it take that colour.
  BiffBuilder b;
  // The XF record must be fed before the COLINFO records, since a column's colour is looked up
  // through its cell format index.
  b.record(rec::XF, Bytes{}.u16(0).u16(0).u16(0).u8(0).u8(0).u32(10 | 9u << 7 | 1u << 16).u32(0));
  b.record(rec::COLINFO, colInfo(2, 4, 2560, 0, 0));
  b.record(rec::COLINFO, colInfo(6, 6, 2560, 0, 1));         // hidden
  b.record(rec::COLINFO, colInfo(8, 8, 1000, 77, 0));        // no such cell format
  b.record(rec::COLINFO, colInfo(250, 300, 512, 0, 0));      // stops at the last column
  b.record(rec::COLINFO, colInfo(256, 300, 999, 0, 0));      // wholly past the last column
  b.record(rec::COLINFO, colInfo(20, 10, 999, 0, 0));        // first beyond last
  b.record(rec::COLINFO, Bytes{}.u16(30).u16(30).u16(999));  // too short
  TableFixture f(b, kBiff5);
  ASSERT_EQ(f.feed(xlsHandleXF), 0);
  f.feedAll(xlsHandleColInfo);
  // In both arrays -1 means that nothing was set for the column. Widths are in 1/256 of a
  // character and a character is 120 units here, so 2560 gives 10 * 120 = 1200.
  const int32_t* w = f.ctx->columnWidths;
  const int32_t* c = f.ctx->columnColours;
  EXPECT_EQ(w[1], -1);
  for (int i : {2, 3, 4}) {
    EXPECT_EQ(w[i], 1200) << i;
    EXPECT_EQ(c[i], 0x0000FF) << i;
  }
  EXPECT_EQ(w[5], -1);
  EXPECT_EQ(w[6], 0);
  EXPECT_EQ(w[8], 468);  // 120 * 1000 / 256, fraction dropped
  EXPECT_EQ(c[8], -1);
  // Columns 10, 15 and 20 show that a reversed range is dropped rather than swapped, and column 30
  // that a short record sets nothing.
  for (int i : {10, 15, 20, 30}) EXPECT_EQ(w[i], -1) << i;
  for (int i : {0, 249}) EXPECT_EQ(w[i], -1) << i;
  for (int i : {250, 255}) EXPECT_EQ(w[i], 240) << i;

  // The BIFF2 record has one-byte column bounds and no cell format, so columns 1 to 3 get 1280 /
  // 256 * 120 = 600 and no colour.
  TableFixture biff2(recordsOf(rec::COLWIDTH, {Bytes{}.u8(1).u8(3).u16(1280)}), kBiff2);
  ASSERT_EQ(biff2.feed(xlsHandleColInfo), 0);
  EXPECT_EQ(biff2.ctx->columnWidths[0], -1);
  EXPECT_EQ(biff2.ctx->columnWidths[1], 600);
  EXPECT_EQ(biff2.ctx->columnWidths[3], 600);
  EXPECT_EQ(biff2.ctx->columnColours[3], -1);
  EXPECT_EQ(biff2.ctx->columnWidths[4], -1);
}

TEST(SheetSettings, PageSetupAndFitToPage) {
  struct Case {
    Generation g;
    uint16_t scale, across, down;
    int32_t pageScale, fitWidth, fitHeight;
  };
  // A scale from 10 to 400 is kept, except 255, which gives 100 like the values outside that
  // range. A page count of 0 or above 32767 becomes 1, as 0 and 40000 do in the second case.
  const Case cases[] = {
      {kBiff8, 255, 2, 3, 100, 2, 3},         {kBiff8, 5, 0, 40000, 100, 1, 1},
      {kBiff8, 400, 32767, 1, 400, 32767, 1}, {kBiff4, 10, 1, 1, 10, 1, 1},
      {kBiff8, 401, 1, 1, 100, 1, 1},         {kBiff3, 50, 2, 2, 100, 1, 1},  // BIFF3: ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.g.biffVersion) << " " << c.scale);
    TableFixture f(
        recordsOf(rec::SETUP,
                  {Bytes{}.u16(9).u16(c.scale).u16(1).u16(c.across).u16(c.down).u16(0).fill(22)}),
        c.g);
    ASSERT_EQ(f.feed(xlsHandleSetup), 0);
    EXPECT_EQ(f.ctx->pageScale, c.pageScale);
    EXPECT_EQ(f.ctx->fitWidth, c.fitWidth);
    EXPECT_EQ(f.ctx->fitHeight, c.fitHeight);
    EXPECT_EQ(f.nextType(), 0x0Au);
  }
  for (Generation g : {kBiff3, kBiff4, kBiff8}) {
    TableFixture f(recordsOf(rec::WSBOOL, {Bytes{}.u16(0x0100)}), g);
    ASSERT_EQ(f.feed(xlsHandleWsBool), 0);
    // biffVersion 2 is the code of kBiff3, not of BIFF2. That generation ignores the 0x0100 bit,
    // while BIFF4 and BIFF8 take it as fit to page.
    EXPECT_EQ(f.ctx->fitToPage, g.biffVersion == 2 ? 0 : 1);
  }
}
