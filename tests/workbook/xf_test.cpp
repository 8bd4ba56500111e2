// XF records of every generation: indexes, alignment, fill, borders, shading, format indexes.
#include "workbook_fixture.h"

using namespace xlstest;

namespace {

// Four bytes, of which the second and fourth are zero. The high two bits of `format` are not part
// of the format index.
Bytes biff2XF(uint8_t font, uint8_t format) { return Bytes{}.u8(font).u8(0).u8(format).u8(0); }

// top, left, bottom, right: style | colour << 3.
Bytes biff34XF(uint8_t font, uint8_t format, uint8_t align, uint16_t fill,
               std::array<uint8_t, 4> borders = {}) {
  // Twelve bytes: eight up to and including the 16-bit fill, then one byte for each border.
  Bytes b = Bytes{}.u8(font).u8(format).u8(0).u8(0).u8(align).u8(0).u16(fill);
  for (uint8_t x : borders) b.u8(x);
  return b;
}
uint16_t oldFill(uint16_t pattern, uint16_t fore, uint16_t back) {
  // Pattern in bits 0-5, foreground in 6-10, background in 11-15, so colours reach 31 at most.
  // oldFill(1, 10, 9) is 0x4A81.
  return uint16_t(pattern | fore << 6 | back << 11);
}

Bytes biff5XF(uint16_t font, uint16_t format, uint8_t align, uint32_t fill, uint32_t lines) {
  // Sixteen bytes. The two 32-bit words share the borders unevenly: the bottom one sits in `fill`,
  // the other three in `lines`.
  return Bytes{}.u16(font).u16(format).u16(0).u8(align).u8(0).u32(fill).u32(lines);
}

struct Biff8Fill {
  // 64 and 65 are the automatic colours, which a pattern fill reads as black on white.
  uint32_t pattern = 0, fore = 64, back = 65;
};
struct Biff8Lines {
  uint16_t left = 0, right = 0, top = 0, bottom = 0;  // styles
  uint16_t leftColour = 0, rightColour = 0, topColour = 0, bottomColour = 0;
};
Bytes biff8XF(uint16_t font, uint16_t format, uint8_t align, Biff8Lines l = {}, Biff8Fill f = {}) {
  // Twenty bytes. Styles take 4 bits each and colours 7. The fill pattern uses the top 6 bits of
  // the 32-bit word, above the top and bottom colours, while the fill colours have a word of their
  // own at the end.
  return Bytes{}
      .u16(font)
      .u16(format)
      .u16(0)
      .u8(align)
      .u8(0)
      .u8(0)
      .u8(0)
      .u16(uint16_t(l.left | l.right << 4 | l.top << 8 | l.bottom << 12))
      .u16(uint16_t(l.leftColour | l.rightColour << 7))
      .u32(l.topColour | uint32_t(l.bottomColour) << 7 | f.pattern << 26)
      .u16(uint16_t(f.fore | f.back << 7));
}

// For streams with a single XF record. The format stays owned by the context, so the pointer is
// good until the fixture frees its tables.
const XlsXF* onlyXF(TableFixture& f) {
  EXPECT_EQ(f.feed(xlsHandleXF), 0);
  EXPECT_EQ(f.nextType(), 0x0Au);  // consumed
  return xlsFindXF(f.ctx, 0);
}

}  // namespace

TEST(CellFormats, IndexesCountFromZero) {
  // The record carries no index of its own; its place in the stream decides it. Font numbers 1 to
  // 3 tell the records apart.
  TableFixture f(recordsOf(rec::XF, {biff8XF(1, 0, 0), biff8XF(2, 0, 0), biff8XF(3, 0, 0)}));
  f.feedAll(xlsHandleXF);
  for (int32_t i = 0; i < 3; ++i) {
    ASSERT_NE(xlsFindXF(f.ctx, i), nullptr);
    EXPECT_EQ(xlsFindXF(f.ctx, i)->index, i);
    EXPECT_EQ(xlsFindXF(f.ctx, i)->fontIndex, i + 1);
  }
  EXPECT_EQ(f.ctx->xfs->index, 2);  // newest first
  EXPECT_EQ(xlsFindXF(f.ctx, 3), nullptr);
  EXPECT_EQ(xlsFindXF(f.ctx, -1), nullptr);
}

TEST(CellFormats, Biff2ReadsFontAndFormatOnly) {
  TableFixture f(recordsOf(rec::XF2, {biff2XF(3, 0xC5)}), kBiff2);
  const XlsXF* xf = onlyXF(f);
  EXPECT_EQ(xf->fontIndex, 3);
  EXPECT_EQ(xf->formatIndex, 5);  // bits 0-5
  EXPECT_EQ(xf->alignment, 0);
  EXPECT_EQ(xf->hasBorder, 0);
}

TEST(CellFormats, Biff3AndBiff4) {
  struct Case {
    const char* name;
    Generation g;
    Bytes body;
    uint8_t alignment;
    int32_t background;
  };
  // The align byte holds the horizontal code in bits 0-2, wrap in bit 3 and, from BIFF4 on, the
  // vertical code above them. 0x1A is centre (0x04), wrap (0x20) and vertical centre (0x01), so
  // 0x25. Vertical code 0 means top, 0x03, which is why BIFF4 cases with align 0 expect 3 and
  // BIFF3 ones expect 0. Half red on white is the mean of each channel: (0 + 255) / 2 gives 0x7F,
  // and red stays 0xFF.
  const Case cases[] = {
      {"biff4 centre wrap vertical centre", kBiff4, biff34XF(0, 0, 0x1A, 0), 0x25, -1},
      {"biff3 right", kBiff3, biff34XF(0, 0, 0x03, 0), 0x08, -1},
      {"biff3 has no vertical", kBiff3, biff34XF(0, 0, 0x13, 0), 0x08, -1},
      {"biff4 top fill", kBiff4, biff34XF(0, 0, 0x04, 0), 0x13, -1},
      {"biff4 solid red", kBiff4, biff34XF(0, 0, 0, oldFill(1, 10, 9)), 0x03, 0x0000FF},
      {"biff3 half red on white", kBiff3, biff34XF(0, 0, 0, oldFill(2, 10, 9)), 0, 0x7F7FFF},
      {"biff4 automatic solid", kBiff4, biff34XF(0, 0, 0, oldFill(1, 24, 25)), 0x03, 0xFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both generations use the same record id here, so the difference in vertical alignment comes
    // from the generation set in the context.
    TableFixture f(recordsOf(rec::XF4, {c.body}), c.g);
    const XlsXF* xf = onlyXF(f);
    EXPECT_EQ(xf->alignment, c.alignment);
    EXPECT_EQ(xf->backgroundColour, c.background);
  }
  // Borders: top thin red, left medium, bottom none, right double green; font and format bytes.
  TableFixture f(
      recordsOf(rec::XF4,
                {biff34XF(7, 3, 0, 0,
                          {uint8_t(1 | 10 << 3), uint8_t(2 | 8 << 3), 0, uint8_t(6 | 11 << 3)})}),
      kBiff4);
  const XlsXF* xf = onlyXF(f);
  EXPECT_EQ(xf->fontIndex, 7);
  EXPECT_EQ(xf->formatIndex, 3);
  EXPECT_EQ(xf->hasBorder, 1);
  // Border styles are stored as the codes xlsBorderStyle gives, not as the file's numbers: thin 1
  // becomes 5, medium 2 becomes 6 and double 6 becomes 8.
  EXPECT_EQ(xf->topBorderStyle, 5);
  EXPECT_EQ(xf->topBorderColour, 0x0000FF);
  EXPECT_EQ(xf->leftBorderStyle, 6);
  EXPECT_EQ(xf->leftBorderColour, 0);
  EXPECT_EQ(xf->bottomBorderStyle, 0);
  EXPECT_EQ(xf->rightBorderStyle, 8);
  EXPECT_EQ(xf->rightBorderColour, 0x00FF00);
}

TEST(CellFormats, Biff5FillAndBorders) {
  // fill: foreground 10, background 9, pattern 1, bottom style 5 colour 12
  const uint32_t fill = 10 | 9u << 7 | 1u << 16 | 5u << 22 | 12u << 25;
  // top 1 colour 10, left 4 colour 11, right 7 colour 13
  const uint32_t lines = 1 | 4u << 3 | 7u << 6 | 10u << 9 | 11u << 16 | 13u << 23;
  TableFixture f(recordsOf(rec::XF, {biff5XF(300, 170 /* custom: map entry 56 */, 0x23, fill, lines), biff5XF(0, 0, 0, 0, 0)}),
                 kBiff5);
  f.feedAll(xlsHandleXF);
  const XlsXF* xf = xlsFindXF(f.ctx, 0);
  EXPECT_EQ(xf->fontIndex, 300);
  // Custom format numbers start at 164 and are stored 114 lower: 170 - 114 = 56.
  EXPECT_EQ(xf->formatIndex, 56);
  EXPECT_EQ(xf->alignment, 0x08 | 0x02);  // right, bottom
  EXPECT_EQ(xf->backgroundColour, 0x0000FF);
  EXPECT_EQ(xf->topBorderStyle, 5);
  // Colours keep red in the low byte: index 10 is red, 0x0000FF, and index 12 is blue, 0xFF0000.
  EXPECT_EQ(xf->topBorderColour, 0x0000FF);
  EXPECT_EQ(xf->leftBorderStyle, 1);
  EXPECT_EQ(xf->leftBorderColour, 0x00FF00);
  EXPECT_EQ(xf->rightBorderStyle, 2);
  EXPECT_EQ(xf->rightBorderColour, 0x00FFFF);
  EXPECT_EQ(xf->bottomBorderStyle, 7);
  EXPECT_EQ(xf->bottomBorderColour, 0xFF0000);
  EXPECT_EQ(xf->hasBorder, 1);
  const XlsXF* plain = xlsFindXF(f.ctx, 1);
  // Pattern 0 means no fill, and -1 keeps that apart from black, which is 0.
  EXPECT_EQ(plain->backgroundColour, -1);
  EXPECT_EQ(plain->hasBorder, 0);
  EXPECT_EQ(plain->shading.percent, 0);  // BIFF8 only
}

TEST(CellFormats, FormatIndexKeepsSixteenBitsAndShiftsCustomOnes) {
  struct Case {
    uint16_t index;
    int32_t stored;
  };
  // 300 was read as its low byte (44) before; 0xFFFF stays inside int32 after the shift.
  // Locale-specific indexes 50 to 163 are looked up past the map's end (512 on).
  const Case cases[] = {{0, 0},      {22, 22},  {49, 49},   {50, 512},
                        {163, 625},  {164, 50}, {165, 51},  {300, 186},
                        {0xFFFF, 0xFFFF - 114}};
  // Three ranges are covered: up to 49 the index is unchanged, 50 to 163 gains 462 (163 becomes
  // 625), and from 164 on it loses 114 (300 becomes 186). The cases sit on both sides of each
  // border.
  for (Generation g : {kBiff5, kBiff8}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.index);
      // The BIFF8 body serves BIFF5 too, because font and format take the same first four bytes in
      // both layouts.
      TableFixture f(recordsOf(rec::XF, {biff8XF(0, c.index, 0)}), g);
      EXPECT_EQ(onlyXF(f)->formatIndex, c.stored);
    }
  }
}

TEST(CellFormats, Biff8Alignment) {
  struct Case {
    uint8_t align, flags;
  };
  // The flags combine a horizontal and a vertical part: left 0x0C, centre 0x04, right 0x08, fill
  // 0x10; top 0x03, centre 0x01, bottom 0x02. 0x0E is horizontal 6 with wrap and vertical 0, so
  // 0x40 | 0x20 | 0x04 | 0x03 = 0x67.
  const Case cases[] = {
      {0x00, 0x03},  // general, top
      {0x21, 0x0E},  // left, bottom
      {0x12, 0x05},  // centre, centre
      {0x23, 0x0A},  // right, bottom
      {0x34, 0x10},  // fill, justify (vertical 3: nothing)
      {0x45, 0x0C},  // justify, vertical 4: nothing
      {0x0E, 0x67},  // centre across selection, wrap, top
      {0x27, 0x02},  // horizontal 7: nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.align));
    TableFixture f(recordsOf(rec::XF, {biff8XF(0, 0, c.align)}));
    EXPECT_EQ(onlyXF(f)->alignment, c.flags);
  }
}

TEST(CellFormats, Biff8BordersAndShading) {
  Biff8Lines lines;
  lines.top = 2;     // medium
  lines.bottom = 9;  // medium dash-dot: no host code
  lines.left = 8;    // medium dashed
  lines.right = 13;
  lines.topColour = 10;
  lines.leftColour = 63;
  lines.rightColour = 12;
  lines.bottomColour = 64;
  TableFixture f(recordsOf(rec::XF, {biff8XF(0, 0, 0, lines, {1, 10, 64})}));
  const XlsXF* xf = onlyXF(f);
  EXPECT_EQ(xf->topBorderStyle, 6);
  EXPECT_EQ(xf->bottomBorderStyle, 0);
  EXPECT_EQ(xf->leftBorderStyle, 1);
  EXPECT_EQ(xf->rightBorderStyle, 0);
  // Two of the four styles have no code and come out as 0, but the top and left ones are enough to
  // set the flag.
  EXPECT_EQ(xf->hasBorder, 1);
  EXPECT_EQ(xf->topBorderColour, 0x0000FF);
  EXPECT_EQ(xf->leftBorderColour, 0x333333);  // the BIFF8 palette's colour 63
  EXPECT_EQ(xf->rightBorderColour, 0xFF0000);
  EXPECT_EQ(xf->bottomBorderColour, 0);
  // In BIFF8 the fill goes into `shading` and the background colour stays unset, the reverse of
  // BIFF5.
  EXPECT_EQ(xf->backgroundColour, -1);
  EXPECT_EQ(xf->shading.pattern, 0);
  EXPECT_EQ(xf->shading.percent, 100);
  EXPECT_EQ(xf->shading.foreColour, 0x0000FF);
  EXPECT_EQ(xf->shading.backColour, 0xFFFFFF);

  // Colours 10 and 9 are given on purpose: with pattern 0 they must not reach the shading.
  TableFixture none(recordsOf(rec::XF, {biff8XF(0, 0, 0, {}, {0, 10, 9})}));
  const XlsXF* plain = onlyXF(none);
  EXPECT_EQ(plain->hasBorder, 0);
  EXPECT_EQ(plain->shading.pattern, 0);
  EXPECT_EQ(plain->shading.foreColour, 0xFFFFFF);  // fill 0: the default shading
}

TEST(CellFormats, ShadingFromFill) {
  struct Case {
    uint32_t pattern, fore, back;
    XlsShading shading;
  };
  const Case cases[] = {
      {0, 10, 12, {0, 100, 0xFFFFFF, 0xFFFFFF}},     {1, 10, 64, {0, 100, 0x0000FF, 0xFFFFFF}},
      {1, 58, 64, {0, 100, 0xFFFFFF, 0xFFFFFF}},  // both white
      {1, 58, 7, {0, 100, 0xFFFFFF, 0xFFFFFF}},   // below 8: automatic
      {1, 65, 64, {0, 100, 0xFFFFFF, 0x000000}},     {2, 64, 65, {1027, 100, 0x000000, 0xFFFFFF}},
      {3, 10, 12, {1026, 100, 0x0000FF, 0xFF0000}},  {4, 10, 12, {1028, 100, 0x0000FF, 0xFF0000}},
      {9, 10, 12, {1017, 100, 0x0000FF, 0xFF0000}},  {16, 10, 12, {1017, 100, 0x0000FF, 0xFF0000}},
      {18, 10, 12, {1031, 100, 0x0000FF, 0xFF0000}}, {19, 10, 12, {1028, 100, 0x0000FF, 0xFF0000}},
      {63, 10, 12, {1028, 100, 0x0000FF, 0xFF0000}},
  };
  // No records are needed, since the function is called directly and takes just the context and
  // the fill values.
  TableFixture f(BiffBuilder{});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pattern << " " << c.fore << " " << c.back);
    // The pattern is passed in bits 10-15, where it lies in the upper half of the record's 32-bit
    // word: bit 26 there is bit 10 here. Pattern 63 has no entry of its own and gives 1028.
    const XlsShading s = xlsShadingFromFill(f.ctx, c.pattern * 1024, c.fore, c.back);
    EXPECT_EQ(s.pattern, c.shading.pattern);
    EXPECT_EQ(s.percent, c.shading.percent);
    EXPECT_EQ(s.foreColour, c.shading.foreColour);
    EXPECT_EQ(s.backColour, c.shading.backColour);
  }
}

TEST(CellFormats, BorderStyleCodes) {
  const uint8_t expected[] = {0, 5, 6, 3, 1, 7, 8, 2, 1, 0, 0, 0, 0, 0, 0, 0};
  for (uint32_t style = 0; style < 16; ++style) {
    EXPECT_EQ(xlsBorderStyle(style), expected[style]) << style;
  }
  // A style beyond the sixteen known ones must give 0 and not index past the table.
  EXPECT_EQ(xlsBorderStyle(0xFFFFFFFF), 0);
}

// A record cut short still takes its index; the fields it lacks read as 0.
TEST(CellFormats, ShortRecordsReadTheirFieldsAsZero) {
  for (Generation g : {kBiff2, kBiff3, kBiff4, kBiff5, kBiff8}) {
    SCOPED_TRACE(int(g.biffVersion) * 10 + g.isBiff8);
    BiffBuilder b;
    // Two bytes, 5 and 0, read as font 5 whether the generation stores the font in one byte or in
    // two, so one stream serves all five.
    b.record(rec::XF, Bytes{}.u16(5));
    // If the empty record took no index, the format with font 9 would be found at 1 instead of 2.
    b.record(rec::XF, Bytes{});
    b.record(rec::XF, biff8XF(9, 0, 0));
    TableFixture f(b, g);
    f.feedAll(xlsHandleXF);
    EXPECT_EQ(xlsFindXF(f.ctx, 0)->fontIndex, 5);
    EXPECT_EQ(xlsFindXF(f.ctx, 0)->hasBorder, 0);
    EXPECT_EQ(xlsFindXF(f.ctx, 1)->fontIndex, 0);
    EXPECT_EQ(xlsFindXF(f.ctx, 2)->fontIndex, 9);
  }
}

TEST(CellFormats, ThousandsOfFormatsAreFoundByIndex) {
  BiffBuilder b;
  for (int i = 0; i < 4000; ++i) b.record(rec::XF, biff8XF(uint16_t(i), 0, 0));
  TableFixture f(b);
  f.feedAll(xlsHandleXF);
  // Each format holds its own position as its font number, so a lookup that lands on a neighbour
  // fails here.
  for (int32_t i = 0; i < 4000; ++i) ASSERT_EQ(xlsFindXF(f.ctx, i)->fontIndex, i);
  EXPECT_EQ(xlsFindXF(f.ctx, 4000), nullptr);
}

TEST(CellFormats, AllocationFailureRefusesAndConsumes) {
  // Storing one format takes at least two allocations, and failing either must leave no entry in
  // the list. The record is still consumed.
  for (long failAt : {1L, 2L}) {
    SCOPED_TRACE(failAt);
    TableFixture f(recordsOf(rec::XF, {biff8XF(0, 0, 0)}), kBiff8, {.failAllocation = failAt});
    EXPECT_EQ(f.feed(xlsHandleXF), 1);
    EXPECT_EQ(f.nextType(), 0x0Au);
    EXPECT_EQ(xlsFindXF(f.ctx, 0), nullptr);
    f.freeTables();
    EXPECT_EQ(f.host.heap.live, 0);
  }
}
