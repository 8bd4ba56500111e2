// Full values through a whole sheet: cells in zero-width columns keep their texts, and numbers
// are not cut to their column.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "biff_builder.h"
#include "test_host.h"

using namespace xlstest;

namespace {

Bytes head(uint16_t row, uint16_t column, uint16_t xf = 0) {
  return Bytes{}.u16(row).u16(column).u16(xf);
}

// Column B hidden (COLINFO's hidden flag), column C 0 characters wide, column D one character;
// in each of them a cell of every kind.
std::vector<uint8_t> hiddenColumns(uint32_t* sheetOffset) {
  BiffBuilder b;
  b.bof(Biff::v8, Substream::globals);
  for (int i = 0; i < 2; ++i) b.record(rec::XF, body8::xf(0));
  b.record(rec::SST, Bytes{}.u32(1).u32(1).u16(5).u8(0).str("label"));
  b.eof();
  *sheetOffset = b.offset();
  b.bof(Biff::v8);
  b.record(rec::COLINFO, Bytes{}.u16(1).u16(1).u16(2560).u16(0).u16(0x0001).u16(0));
  b.record(rec::COLINFO, Bytes{}.u16(2).u16(2).u16(0).u16(0).u16(0).u16(0));
  b.record(rec::COLINFO, Bytes{}.u16(3).u16(3).u16(256).u16(0).u16(0).u16(0));
  for (uint16_t column = 1; column <= 3; ++column) {
    b.record(rec::NUMBER, body8::number(0, column, 0, 14.754317602356753));
    b.record(rec::LABELSST, body8::labelSst(1, column, 0, 0));
    b.record(rec::LABEL, head(2, column).u16(3).u8(0).str("abc"));
    b.record(rec::BOOLERR, head(3, column).u8(1).u8(0));
    b.record(rec::BOOLERR, head(4, column).u8(0x07).u8(1));
    b.record(rec::FORMULA, head(5, column).u8(0).fill(5).u8(0xFF).u8(0xFF).fill(6));
    b.record(rec::STRING, Bytes{}.u16(2).u8(0).str("fx"));
    b.record(rec::RK, head(6, column).u32(0x3FF00000));  // 1.0
  }
  b.eof();
  return b.bytes();
}

std::string textAt(const SheetRun& run, int32_t row, int32_t column) {
  const Rec* r = run.cellAt(row, column);
  if (r == nullptr) return "<no cell>";
  return r->hasText ? r->text : "<null>";
}

}  // namespace

TEST(SheetFullValues, ZeroWidthColumnsKeepTheirTexts) {
  uint32_t sheetOffset = 0;
  const auto file = hiddenColumns(&sheetOffset);
  const std::vector<std::string> shown = {"14.7543176023568", "label", "abc", "TRUE",
                                          "#DIV/0!",          "fx",    "1"};
  TestHost four(file);
  const SheetRun fitted = four.run(sheetOffset);
  TestHost extended(file, {.optionFlags = xlsOptionFullValues});
  XlsStatus status{};
  const XlsOptions options{sizeof(XlsOptions), xlsOptionFullValues, nullptr, nullptr};
  const SheetRun full = extended.runWith(sheetOffset, &options, &status);
  ASSERT_EQ(status.code, xlsStatusOk);
  ASSERT_TRUE(full.endedCleanly);
  ASSERT_EQ(full.cells().size(), fitted.cells().size());
  for (int32_t row = 1; row <= 7; ++row) {
    SCOPED_TRACE(row);
    const std::string& text = shown[size_t(row - 1)];
    for (int32_t column : {2, 3}) {
      EXPECT_EQ(textAt(fitted, row, column), "<null>") << "column " << column;
      EXPECT_EQ(textAt(full, row, column), text) << "column " << column;
    }
    // A one-character column: the number is not cut to it; the other texts never were.
    EXPECT_EQ(textAt(full, row, 4), text);
  }
  EXPECT_EQ(textAt(fitted, 1, 4), "1.48E+01");
  EXPECT_EQ(extended.heap.live, 0);
}
