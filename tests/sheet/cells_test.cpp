// Cell emission and the value cells: attribute readers, alignment defaults, BLANK, INTEGER,
// NUMBER, BOOLERR, RK, MULRK and MULBLANK.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "sheet/emission.h"
#include "sheet_fixture.h"
#include "workbook/workbook.h"

using namespace xlstest;

namespace {

// Two BIFF2 fonts and one BIFF2 cell format (font 0, format index 3).
BiffBuilder biff2Tables() {
  return streamOf({{0x0031, fontBody(kGen2, 10, "Arial")},
                   {0x0031, fontBody(kGen2, 14, "Courier", 8, true)},
                   {0x0043, xfBody2(0, 3)}});
}

bool handleUntouched(const XlsCellRecord& cell) {
  uint8_t handle[sizeof(void*)];
  std::memcpy(handle, &cell.shadingHandle, sizeof handle);
  for (uint8_t b : handle) {
    if (b != kUntouched) return false;
  }
  return true;
}

}  // namespace

TEST(CellAttributes, Biff2AttributeBytes) {
  struct Case {
    uint8_t a0, a1, a2;
    int32_t formatIndex;  // the map entry whose code comes back
    const char* face;     // null: no font
    uint8_t alignment;    // before the defaults
    int32_t background;
    uint8_t left, top, right, bottom;
    int32_t hasBorder;
  };
  const Case cases[] = {
      // The documented example: format 5, font 1, every border, centred.
      {63, 0x45, 0x7A, 5, "Courier", 0x04, 0xFFFFFF, 5, 5, 5, 5, 1},
      {63, 0x00, 0x80, 0, "Arial", 0x00, 0xC0C0C0, 0, 0, 0, 0, 0},  // shaded
      {63, 0x02, 0x41, 2, "Arial", 0x0C, 0xFFFFFF, 0, 0, 0, 5, 1},  // bottom line, left
      {63, 0x03, 0x0B, 3, "Arial", 0x08, 0xFFFFFF, 5, 0, 0, 0, 1},  // left line, right
      {63, 0x04, 0x14, 4, "Arial", 0x10, 0xFFFFFF, 0, 0, 5, 0, 1},  // right line, fill
      {63, 0x00, 0x25, 0, "Arial", 0x00, 0xFFFFFF, 0, 5, 0, 0, 1},  // top line, code 5: nothing
      {63, 0xC0, 0x00, 0, nullptr, 0x00, 0xFFFFFF, 0, 0, 0, 0, 0},  // font 3 does not exist
      // a0 names the cell format: its font (0) and format (3) replace those of a1.
      {0, 0x45, 0x00, 3, "Arial", 0x00, 0xFFFFFF, 0, 0, 0, 0, 0},
      // a0 names no cell format: a1 stays.
      {7, 0x45, 0x00, 5, "Courier", 0x00, 0xFFFFFF, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.a0) << "/" << int(c.a1) << "/" << int(c.a2));
    CellFixture f(biff2Tables().record(rec::BLANK2, cellHead2(0, 0)), kGen2);
    ASSERT_TRUE(f.next());
    for (int32_t i = 0; i < 64; ++i) f.ctx->formatCodes[i] = 100 + i;
    const int32_t code = xlsReadCellAttributes(f.ctx, &f.cell(), c.a0, c.a1, c.a2);
    EXPECT_EQ(code, c.formatIndex == 0 ? 0 : 100 + c.formatIndex);
    const XlsCellAttr& a = f.attr();
    EXPECT_EQ(a.alignment, c.alignment);
    EXPECT_EQ(a.backgroundColour, c.background);
    EXPECT_EQ(a.leftBorderStyle, c.left);
    EXPECT_EQ(a.topBorderStyle, c.top);
    EXPECT_EQ(a.rightBorderStyle, c.right);
    EXPECT_EQ(a.bottomBorderStyle, c.bottom);
    EXPECT_EQ(a.hasBorder, c.hasBorder);
    EXPECT_EQ(a.leftBorderColour, 0);
    EXPECT_EQ(a.bottomBorderColour, 0);
    EXPECT_EQ(a.textColour, 0);
    if (c.face == nullptr) {
      EXPECT_EQ(a.font.present, 0);
      EXPECT_EQ(a.font.pointSize, kUntouched32);  // not written without a font
    } else {
      EXPECT_EQ(a.font.present, 1);
      EXPECT_STREQ(a.font.faceName, c.face);
    }
  }
}

TEST(CellAttributes, Biff2ExampleAfterDefaultsIsCentreBottom) {
  CellFixture f(biff2Tables().record(rec::BLANK2, cellHead2(4, 9, 63, 0x45, 0x7A)), kGen2);
  ASSERT_EQ(f.step(), 0);
  EXPECT_EQ(f.cell().row, 5);
  EXPECT_EQ(f.cell().column, 10);
  EXPECT_EQ(f.attr().alignment, 0x06);
  EXPECT_EQ(f.attr().font.pointSize, 14);
  EXPECT_EQ(f.attr().font.bold, 1);
  EXPECT_EQ(f.cell().text, nullptr);
  EXPECT_TRUE(handleUntouched(f.cell()));
}

TEST(CellAttributes, UnknownCellFormatGivesGeneralAndKeepsBorders) {
  for (Generation g : {kGen3, kGen4, kGen5, kGen8}) {
    SCOPED_TRACE(g.name);
    CellFixture f(streamOf({{rec::NUMBER, cellHead(0, 0, 40).f64(2.5)}}), g);
    ASSERT_TRUE(f.next());
    EXPECT_EQ(xlsReadCellFormat(f.ctx, &f.cell(), 40), 0);
    const XlsCellAttr& a = f.attr();
    EXPECT_EQ(a.alignment, 0);
    EXPECT_EQ(a.backgroundColour, 0xFFFFFF);
    EXPECT_EQ(a.textColour, 0);
    EXPECT_EQ(a.hasBorder, 0);
    EXPECT_EQ(a.font.present, 0);
    // Border fields and the shading handle keep what the record held.
    EXPECT_EQ(a.leftBorderStyle, kUntouched);
    EXPECT_EQ(a.bottomBorderColour, kUntouched32);
    EXPECT_TRUE(handleUntouched(f.cell()));
  }
}

TEST(CellAttributes, CellFormatIsCopiedWithItsFont) {
  // BIFF3 cell format: font 1, format 2, centre + wrap, solid red fill, thin top line in red.
  const uint16_t fill = uint16_t(1 | (10 << 6) | (9 << 11));
  const uint32_t borders = uint32_t(1 | (10 << 3));  // top: thin, colour 10
  CellFixture f(streamOf({{0x0231, fontBody(kGen3, 10, "Arial")},
                          {0x0231, fontBody(kGen3, 12, "Helv", 12, false, true)},
                          {0x0243, xfBody3(1, 2, 0x0A, fill, borders)},
                          {rec::NUMBER, cellHead(1, 1, 0).f64(1)}}),
                kGen3);
  f.ctx->formatCodes[2] = 77;
  ASSERT_TRUE(f.next());
  EXPECT_EQ(xlsReadCellFormat(f.ctx, &f.cell(), 0), 77);
  const XlsCellAttr& a = f.attr();
  EXPECT_EQ(a.alignment, 0x24);
  EXPECT_EQ(a.backgroundColour, 0x0000FF);
  EXPECT_EQ(a.topBorderStyle, 5);
  EXPECT_EQ(a.topBorderColour, 0x0000FF);
  EXPECT_EQ(a.leftBorderStyle, 0);
  EXPECT_EQ(a.hasBorder, 1);
  EXPECT_EQ(a.font.present, 1);
  EXPECT_EQ(a.font.pointSize, 12);
  EXPECT_EQ(a.font.italic, 1);
  EXPECT_EQ(a.textColour, 0xFF0000);  // palette 12
  // The face name is cleared to its 32 bytes before the copy.
  EXPECT_STREQ(a.font.faceName, "Helv");
  for (size_t i = 4; i < sizeof a.font.faceName; ++i) EXPECT_EQ(a.font.faceName[i], 0);
}

// A sheet stream may define a font or a format code after cells already used the cell format
// that names it: later cells see the tables as they are then.
TEST(CellAttributes, CellFormatFollowsLaterTableRecords) {
  CellFixture f(streamOf({{0x0243, xfBody3(1, 2)},
                          {rec::NUMBER, cellHead(0, 0, 0).f64(1)},
                          {0x0231, fontBody(kGen3, 10, "Arial")},
                          {0x0231, fontBody(kGen3, 12, "Helv")},
                          {rec::NUMBER, cellHead(1, 0, 0).f64(1)},
                          {0x001E, Bytes{}.u8(5).str("0.000")},  // BIFF3 FORMAT
                          {rec::NUMBER, cellHead(2, 0, 0).f64(1)}}),
                kGen3);
  ASSERT_TRUE(f.next());
  const int32_t code = xlsReadCellFormat(f.ctx, &f.cell(), 0);
  EXPECT_EQ(code, f.ctx->formatCodes[2]);
  EXPECT_EQ(f.attr().font.present, 0);  // font 1 is not there yet
  xlsConsumeRecord(f.ctx);
  ASSERT_TRUE(f.next());  // the two FONT records go to their handler
  EXPECT_EQ(xlsReadCellFormat(f.ctx, &f.cell(), 0), code);
  EXPECT_EQ(f.attr().font.present, 1);
  EXPECT_STREQ(f.attr().font.faceName, "Helv");
  xlsConsumeRecord(f.ctx);
  ASSERT_TRUE(f.next());
  ASSERT_EQ(f.ctx->recordType, 0x001E);
  f.ctx->formatCodeCount = 2;  // BIFF3 FORMAT records fill the map in order: this one entry 2
  xlsHandleFormat(f.ctx);
  ASSERT_TRUE(f.next());
  EXPECT_NE(code, 30);
  EXPECT_EQ(xlsReadCellFormat(f.ctx, &f.cell(), 0), 30);  // the built-in code of "0.000"
  xlsFreeFormats(f.ctx);
}

// A value cell (NUMBER, RK, MULRK, FORMULA) under a cell format met before takes a shorter way
// than the first cell of that format (which prepares it), unless it gets a shading handle: each
// must give the record the first cell got, byte for byte.
TEST(CellAttributes, ValueCellsOfAPreparedFormatMatchTheFirst) {
  struct Case {
    const char* name;
    Generation g;
    Bytes xf;
  };
  const Case cases[] = {
      {"BIFF8", kGen8, xfBody8(0, 10, 0x15, 0x0021)},
      {"BIFF8, no such font", kGen8, xfBody8(9, 2)},
      {"BIFF8, shaded", kGen8, xfBody8(0, 0, 0, 0, 1, 10 | (64 << 7))},
      // A negative date: the formatter rewrites the cell's alignment.
      {"BIFF8, date", kGen8, xfBody8(0, 14, 0x20)},
      {"BIFF5", kGen5, xfBody5(0, 4, 0x02)},
      {"BIFF5, no such font", kGen5, xfBody5(7, 0)},
  };
  // -1234.5 in each number record: an RK integer of hundredths, and in a MULRK of one entry.
  const uint32_t rk = static_cast<uint32_t>(-123450 * 4) | 0x03u;
  const auto tagged = [](uint8_t tag, uint8_t value) {
    return cellHead(3, 4, 0).u8(tag).u8(0).u8(value).fill(3).u8(0xFF).u8(0xFF).fill(6);
  };
  const struct {
    const char* name;
    uint16_t id;
    Bytes body;
    bool string;  // a FORMULA with a text result, in the STRING record after it
  } records[] = {
      {"NUMBER", rec::NUMBER, cellHead(3, 4, 0).f64(-1234.5), false},
      {"RK", rec::RK, cellHead(3, 4, 0).u32(rk), false},
      {"MULRK", rec::MULRK, cellHead(3, 4, 0).u32(rk).u16(4), false},
      {"FORMULA, number", rec::FORMULA, cellHead(3, 4, 0).f64(-1234.5).fill(6), false},
      {"FORMULA, boolean", rec::FORMULA, tagged(1, 1), false},
      {"FORMULA, error", rec::FORMULA, tagged(2, 0x07), false},
      {"FORMULA, text", rec::FORMULA, tagged(0, 0), true},
  };
  for (const Case& c : cases) {
    for (const auto& r : records) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << r.name);
      BiffBuilder b = streamOf({{fontId(c.g), fontBody(c.g, 10, "Arial")}, {rec::XF, c.xf}});
      for (int i = 0; i < 2; ++i) {
        b.record(r.id, r.body);
        // The STRING record has an option byte in BIFF8 only.
        if (r.string) {
          b.record(rec::STRING,
                   c.g.isBiff8 ? Bytes{}.u16(2).u8(0).str("fx") : Bytes{}.u16(2).str("fx"));
        }
      }
      CellFixture f(b, c.g);
      f.ctx->formatCodes[14] = 10;  // m/d/yy, as a workbook's tables would give it
      XlsOutRecord got[2];
      std::string texts[2];
      for (int i = 0; i < 2; ++i) {
        std::memset(&f.record, kUntouched, sizeof f.record);
        ASSERT_EQ(f.step(), 0);
        got[i] = f.record;
        texts[i] = f.text();
      }
      // The texts and shading handles are blocks of their own: the same content, other
      // addresses.
      EXPECT_EQ(texts[0], texts[1]);
      EXPECT_EQ(got[0].payload.cell.shadingHandle == nullptr,
                got[1].payload.cell.shadingHandle == nullptr);
      for (XlsOutRecord& o : got) {
        o.payload.cell.text = nullptr;
        o.payload.cell.shadingHandle = nullptr;
      }
      EXPECT_EQ(std::memcmp(&got[0], &got[1], sizeof got[0]), 0);
    }
  }
}

TEST(CellAttributes, Biff8ShadingHandle) {
  struct Case {
    uint8_t pattern;
    uint16_t colours;  // foreground bits 0-6, background bits 7-13
    bool handle;
    XlsShading shading;
  };
  const Case cases[] = {
      {0, 0, false, {}},                                          // no fill
      {1, 9 | (64 << 7), false, {}},                              // solid white
      {1, 10 | (64 << 7), true, {0, 100, 0x0000FF, 0xFFFFFF}},    // solid red
      {2, 10 | (9 << 7), true, {1027, 100, 0x0000FF, 0xFFFFFF}},  // a pattern
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.pattern) * 1000 + c.colours);
    CellFixture f(streamOf({{rec::XF, xfBody8(0, 0, 0, 0, c.pattern, c.colours)},
                            {rec::BLANK, cellHead(0, 0, 0)},
                            {rec::BLANK, cellHead(0, 1, 0)}}));
    ASSERT_EQ(f.step(), 0);
    void* first = f.cell().shadingHandle;
    ASSERT_EQ(first != nullptr, c.handle);
    if (c.handle) {
      XlsShading got;
      std::memcpy(&got, first, sizeof got);
      EXPECT_EQ(got.pattern, c.shading.pattern);
      EXPECT_EQ(got.percent, c.shading.percent);
      EXPECT_EQ(got.foreColour, c.shading.foreColour);
      EXPECT_EQ(got.backColour, c.shading.backColour);
      ASSERT_EQ(f.step(), 0);  // a fresh handle for every cell
      EXPECT_NE(f.cell().shadingHandle, nullptr);
      EXPECT_NE(f.cell().shadingHandle, first);
    }
  }
}

TEST(CellAttributes, AlignmentDefaultsByCellType) {
  struct Case {
    uint16_t id;
    Bytes body;
    uint8_t alignment;
  };
  // Cell format 0 sets no alignment (vertical code 3 maps to nothing); cell format 1 wraps; cell
  // format 2 is centre, top.
  const Case cases[] = {
      {rec::BLANK, cellHead(0, 0, 0), 0x0E},
      {rec::NUMBER, cellHead(0, 0, 0).f64(1), 0x0A},
      {rec::RK, cellHead(0, 0, 0).u32(402), 0x0A},
      {rec::MULRK, cellHead(0, 0, 0).u32(402).u16(0), 0x0A},
      {rec::MULBLANK, cellHead(0, 0, 0).u16(0), 0x0E},
      {rec::BOOLERR, cellHead(0, 0, 0).u8(1).u8(0), 0x06},
      {rec::LABEL, cellHead(0, 0, 0).u16(1).u8(0).str("x"), 0x8E},
      {rec::LABELSST, cellHead(0, 0, 0).u32(0), 0x8E},
      {rec::LABEL, cellHead(0, 0, 1).u16(1).u8(0).str("x"), 0x2E},  // wrap: no text marker
      {rec::LABEL, cellHead(0, 0, 2).u16(1).u8(0).str("x"), 0x87},
      {rec::NUMBER, cellHead(0, 0, 2).f64(1), 0x07},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.id << " alignment " << int(c.alignment));
    CellFixture f(streamOf({{rec::XF, xfBody8(0, 0, 0x30)},
                            {rec::XF, xfBody8(0, 0, 0x38)},
                            {rec::XF, xfBody8(0, 0, 0x02)},
                            {c.id, c.body}}));
    ASSERT_EQ(f.step(), 0);
    EXPECT_EQ(f.attr().alignment, c.alignment);
  }
}

// A prepared cell format keeps its alignment with each cell type's defaults applied. For every
// alignment byte, with its font, without it and for an unknown cell format, reading the cell
// format for a type gives the record that reading it and then applying the defaults gives.
TEST(CellAttributes, AlignmentsKeptPerCellTypeEqualTheDefaultsApplied) {
  struct Defaults {
    XlsCellKind kind;
    uint8_t horizontal;
    bool textCell;
  };
  const Defaults kinds[] = {{XlsCellKind::number, kAlignRight, false},
                            {XlsCellKind::blank, kAlignLeft, false},
                            {XlsCellKind::boolean, kAlignCentre, false},
                            {XlsCellKind::text, kAlignLeft, true}};
  CellFixture f(streamOf({{0x0031, fontBody(kGen8, 10, "Arial")},
                          {rec::XF, xfBody8(0, 0)},
                          {rec::XF, xfBody8(9, 0)},  // no font 9
                          {rec::NUMBER, cellHead(0, 0, 0).f64(1)}}));
  ASSERT_TRUE(f.next());
  for (uint32_t alignment = 0; alignment < 256; ++alignment) {
    for (int32_t index = 0; index < 2; ++index) {
      xlsFindXFToPrepare(f.ctx, index)->alignment = static_cast<uint8_t>(alignment);
    }
    ++f.ctx->tableGeneration;  // the cell formats are prepared again
    for (uint32_t index : {0u, 1u, 7u}) {
      for (const Defaults& d : kinds) {
        SCOPED_TRACE(testing::Message() << "alignment " << alignment << " cell format " << index
                                        << " kind " << int(d.kind));
        XlsCellRecord expected;
        XlsCellRecord got;
        std::memset(&expected, kUntouched, sizeof expected);
        std::memset(&got, kUntouched, sizeof got);
        const int32_t code = xlsReadCellFormat(f.ctx, &expected, index);
        xlsApplyAlignmentDefaults(&expected.attr, d.horizontal, d.textCell);
        EXPECT_EQ(xlsReadCellFormatOf(f.ctx, &got, index, d.kind), code);
        EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0);
      }
    }
  }
}

TEST(ValueCells, BoolErrWords) {
  struct Case {
    uint8_t value, isError;
    const char* word;
  };
  const Case cases[] = {
      {1, 0, "TRUE"},       {0, 0, "FALSE"},      {2, 0, "FALSE"},    {0x00, 1, "#NULL!"},
      {0x07, 1, "#DIV/0!"}, {0x0F, 1, "#VALUE!"}, {0x17, 1, "#REF!"}, {0x1D, 1, "#NAME?"},
      {0x24, 1, "#NUM!"},   {0x2A, 1, "#N/A"},    {0x2B, 1, "#N/A"},  {0x07, 2, "#DIV/0!"},
  };
  for (Generation g : {kGen2, kGen8}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << g.name << " " << c.word);
      const Bytes head = g.biffVersion == 0 ? cellHead2(0, 0) : cellHead(0, 0, 0);
      CellFixture f(streamOf({{g.biffVersion == 0 ? rec::BOOLERR2 : rec::BOOLERR,
                               Bytes(head).u8(c.value).u8(c.isError)}}),
                    g);
      ASSERT_EQ(f.step(), 0);
      EXPECT_EQ(f.text(), c.word);
      EXPECT_EQ(f.attr().alignment, 0x06);
    }
  }
}

TEST(ValueCells, HiddenBoolErrHasNoText) {
  // A column of width 0, and the hidden format code.
  CellFixture f(streamOf({{rec::XF, xfBody8(0, 7)},
                          {rec::BOOLERR, cellHead(0, 3, 1).u8(1).u8(0)},
                          {rec::BOOLERR, cellHead(0, 4, 0).u8(1).u8(0)}}));
  f.ctx->columnWidths[3] = 0;
  f.ctx->formatCodes[7] = 999;
  ASSERT_EQ(f.step(), 0);
  EXPECT_EQ(f.cell().text, nullptr);
  EXPECT_EQ(f.attr().alignment, 0x06);
  ASSERT_EQ(f.step(), 0);
  EXPECT_EQ(f.cell().text, nullptr);
}

TEST(ValueCells, RkDecoding) {
  auto upper = [](double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    return uint32_t(bits >> 32);
  };
  struct Case {
    uint32_t rk;
    double value;
  };
  // Bit 0 multiplies by 0.01 (bit for bit a multiplication, not a division by 100).
  const Case cases[] = {
      {upper(1.0), 1.0},         {upper(1.0) | 1, 1.0 * 0.01},
      {upper(123.0), 123.0},     {upper(123.0) | 1, 123.0 * 0.01},
      {upper(-2.5), -2.5},       {402, 100.0},        // 100 << 2, integer bit
      {403, 100.0 * 0.01},       {0xFFFFFFFE, -1.0},  // the shift keeps the sign
      {0xFFFFFFFF, -1.0 * 0.01}, {0x80000002, -536870912.0},
  };
  CellFixture f(BiffBuilder{});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rk);
    EXPECT_EQ(xlsDecodeRk(f.ctx, c.rk), c.value);
  }
}

TEST(ValueCells, NumberTextsThroughTheFormatter) {
  struct Case {
    uint16_t id;
    Bytes body;
    Generation g;
    const char* text;
  };
  const Case cases[] = {
      {rec::NUMBER, cellHead(0, 0, 0).f64(3.5), kGen8, "3.5"},
      {rec::NUMBER2, cellHead2(0, 0).f64(-12.25), kGen2, "-12.25"},
      {rec::INTEGER, cellHead2(0, 0).u16(65535), kGen2, "65535"},
      {rec::RK, cellHead(0, 0, 0).u32(402), kGen8, "100"},
      {rec::RK, cellHead(0, 0, 0).u32(0xFFFFFFFE), kGen5, "-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CellFixture f(streamOf({{c.id, c.body}}), c.g);
    ASSERT_EQ(f.step(), 0);
    EXPECT_EQ(f.text(), c.text);
    EXPECT_EQ(f.attr().alignment, 0x0A);
    EXPECT_EQ(f.followingType(), 0x0Au);  // consumed
  }
}

TEST(ValueCells, HiddenFormatAndHiddenColumnGiveNoNumberText) {
  CellFixture f(streamOf({{rec::XF, xfBody8(0, 0, 0x30)},
                          {rec::XF, xfBody8(0, 9)},
                          {rec::NUMBER, cellHead(0, 0, 1).f64(3.5)},
                          {rec::RK, cellHead(0, 5, 0).u32(402)}}));
  f.ctx->formatCodes[9] = 999;
  f.ctx->columnWidths[5] = 0;
  ASSERT_EQ(f.step(), 0);
  EXPECT_EQ(f.cell().text, nullptr);
  ASSERT_EQ(f.step(), 0);
  EXPECT_EQ(f.cell().text, nullptr);
  EXPECT_EQ(f.attr().alignment, 0x0A);
}

TEST(ValueCells, ShortRecordsProduceNothing) {
  struct Case {
    uint16_t id;
    Bytes body;
    Generation g;
  };
  const Case cases[] = {
      {rec::NUMBER, cellHead(0, 0, 0).u32(0), kGen8},
      {rec::NUMBER2, cellHead2(0, 0).u32(0), kGen2},
      {rec::RK, cellHead(0, 0, 0).u16(0), kGen8},
      {rec::BOOLERR, cellHead(0, 0, 0).u8(1), kGen8},
      {rec::BLANK, Bytes{}.u16(0).u16(0), kGen8},
      {rec::INTEGER, cellHead2(0, 0).u8(1), kGen2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    CellFixture f(streamOf({{c.id, c.body}, {rec::BLANK, cellHead(9, 9, 0).u8(0)}}), c.g);
    EXPECT_EQ(f.step(), 1);
    EXPECT_EQ(f.followingType(), 0x01u);
  }
}

TEST(MultiCells, MulRkOneCellPerCallThenTheNextRecord) {
  CellFixture f(streamOf(
      {{rec::MULRK, Bytes{}.u16(7).u16(2).u16(0).u32(402).u16(0).u32(406).u16(0).u32(410).u16(
                        9)},  // a last-column field that lies
       {rec::NUMBER, cellHead(8, 0, 0).f64(7)}}));
  const char* texts[] = {"100", "101", "102"};
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(f.next());
    EXPECT_EQ(f.ctx->recordType, 0xBDu);  // the same record, until its last cell is out
    ASSERT_EQ(f.handle(), 0);
    EXPECT_EQ(f.cell().row, 8);
    EXPECT_EQ(f.cell().column, 3 + i);
    EXPECT_EQ(f.text(), texts[i]);
    EXPECT_EQ(f.ctx->multiCellRemaining, 2 - i);
  }
  ASSERT_TRUE(f.next());
  EXPECT_EQ(f.ctx->recordType, 0x03u);
  ASSERT_EQ(f.handle(), 0);
  EXPECT_EQ(f.text(), "7");
}

TEST(MultiCells, MulBlankCellsTakeTheirOwnFormats) {
  CellFixture f(streamOf({{rec::XF, xfBody8(0, 0, 0x30)},  // no alignment
                          {rec::XF, xfBody8(0, 0, 0x03)},  // right, top
                          {rec::MULBLANK, Bytes{}.u16(0).u16(0).u16(0).u16(1).u16(0).u16(2)},
                          {rec::BLANK, cellHead(1, 0, 0)}}));
  const uint8_t alignments[] = {0x0E, 0x0B, 0x0E};
  for (int32_t i = 0; i < 3; ++i) {
    ASSERT_EQ(f.step(), 0);
    EXPECT_EQ(f.ctx->recordType, 0xBEu);
    EXPECT_EQ(f.cell().column, 1 + i);
    EXPECT_EQ(f.cell().text, nullptr);
    EXPECT_EQ(f.attr().alignment, alignments[i]);
  }
  EXPECT_EQ(f.followingType(), 0x01u);
}

TEST(MultiCells, OneEntryIsConsumedAtOnce) {
  CellFixture f(streamOf({{rec::MULRK, Bytes{}.u16(0).u16(4).u16(0).u32(402).u16(4)},
                          {rec::MULBLANK, Bytes{}.u16(0).u16(5).u16(0).u16(5)},
                          {rec::BLANK, cellHead(1, 0, 0)}}));
  ASSERT_EQ(f.step(), 0);
  EXPECT_EQ(f.cell().column, 5);
  EXPECT_EQ(f.ctx->multiCellRemaining, 0);
  ASSERT_EQ(f.step(), 0);
  EXPECT_EQ(f.cell().column, 6);
  EXPECT_EQ(f.followingType(), 0x01u);
}

TEST(MultiCells, RecordsWithoutACellProduceNothing) {
  // MULRK shorter than 12 bytes and MULBLANK shorter than 8 hold no cell; below 6 bytes the
  // length would wrap.
  const std::pair<uint16_t, Bytes> cases[] = {
      {rec::MULRK, Bytes{}.u16(0).u16(0).u16(0).u32(402)},  // 10 bytes
      {rec::MULRK, Bytes{}.u16(0).u16(0)},                  // 4 bytes
      {rec::MULRK, Bytes{}},
      {rec::MULBLANK, Bytes{}.u16(0).u16(0).u16(0)},  // 6 bytes
      {rec::MULBLANK, Bytes{}.u16(0)},
  };
  for (const auto& [id, body] : cases) {
    SCOPED_TRACE(testing::Message() << id << " of " << body.size());
    CellFixture f(streamOf({{id, body}, {rec::BLANK, cellHead(1, 0, 0)}}));
    EXPECT_EQ(f.step(), 1);
    EXPECT_EQ(f.followingType(), 0x01u);
  }
}

TEST(MultiCells, CellsPastColumn256AreDropped) {
  // Five cells from column 254 (1-based): 254 to 256 come out, then the record ends.
  Bytes body = Bytes{}.u16(3).u16(253);
  for (int i = 0; i < 5; ++i) body.u16(0).u32(402 + 4 * uint32_t(i));
  body.u16(257);
  Bytes blanks = Bytes{}.u16(4).u16(254);
  for (int i = 0; i < 5; ++i) blanks.u16(0);
  blanks.u16(258);
  CellFixture f(
      streamOf({{rec::MULRK, body}, {rec::MULBLANK, blanks}, {rec::BLANK, cellHead(1, 0, 0)}}));
  for (int32_t column : {254, 255, 256}) {
    ASSERT_EQ(f.step(), 0);
    EXPECT_EQ(f.cell().column, column);
  }
  EXPECT_EQ(f.text(), "102");
  for (int32_t column : {255, 256}) {
    ASSERT_EQ(f.step(), 0);
    EXPECT_EQ(f.cell().column, column);
  }
  EXPECT_EQ(f.followingType(), 0x01u);
}

TEST(CellLayouts, Biff2RecordIdsInBiff3And4StreamsKeepTheirLayout) {
  // Some writers put BIFF2 cell records (ids 0x0001 to 0x0006) into BIFF3 and BIFF4 sheets.
  for (Generation g : {kGen3, kGen4}) {
    SCOPED_TRACE(g.name);
    CellFixture f(streamOf({{rec::NUMBER2, cellHead2(0, 0, 63, 0, 0x03).f64(-1.5)},
                            {rec::LABEL2, cellHead2(0, 1).u8(3).str("abc")},
                            {rec::BOOLERR2, cellHead2(0, 2).u8(1).u8(0)},
                            {rec::BLANK2, cellHead2(0, 3, 63, 0, 0x02)},
                            {rec::NUMBER, cellHead(1, 0, 0).f64(2.5)},
                            {rec::LABEL, cellHead(1, 1, 0).u16(2).str("de")}}),
                  g);
    const char* texts[] = {"-1.5", "abc", "TRUE", "<null>", "2.5", "de"};
    const uint8_t alignments[] = {0x0A, 0x8E, 0x06, 0x06, 0x0A, 0x8E};
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(f.step(), 0);
      EXPECT_EQ(f.text(), texts[i]);
      EXPECT_EQ(f.attr().alignment, alignments[i]);
    }
  }
}
