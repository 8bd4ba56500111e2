// The workbook tables and sheet settings as a whole document opens: a built workbook, and real
// files whose tables were counted by an independent reader.
#include <string>

#include "workbook_fixture.h"

using namespace xlstest;

namespace {

// The default colour 0x7FFF is the automatic one. The zero before the name is the BIFF8 flag for
// one byte per character.
Bytes font8(std::string_view name, uint16_t colour = 0x7FFF) {
  return Bytes{}
      .u16(200)
      .u16(0)
      .u16(colour)
      .u16(400)
      .u16(0)
      .u8(0)
      .u8(0)
      .u8(0)
      .u8(0)
      .u8(uint8_t(name.size()))
      .u8(0)
      .str(name);
}

// Counts by following the links; an empty list gives 0.
size_t listLength(const XlsFont* f) {
  size_t n = 0;
  for (; f != nullptr; f = f->next) ++n;
  return n;
}
size_t listLength(const XlsXF* x) {
  size_t n = 0;
  for (; x != nullptr; x = x->next) ++n;
  return n;
}

// FNV-1a over each entry's 16-bit length and characters.
uint64_t tableHash(const XlsContext* ctx) {
  // An empty table leaves this start value unchanged, which is why the corpus files without shared
  // strings expect exactly 0xcbf29ce484222325.
  uint64_t h = 0xcbf29ce484222325ull;
  auto mix = [&h](uint8_t b) {
    h ^= b;
    h *= 0x100000001b3ull;
  };
  for (uint32_t i = 0; i < ctx->sstCount; ++i) {
    const XlsSstEntry& e = ctx->sstEntries[i];
    // The length goes in before the text, so that "ab", "c" and "a", "bc" hash differently
    // although their characters run together the same way.
    mix(uint8_t(e.length));
    mix(uint8_t(e.length >> 8));
    for (uint32_t k = 0; k < e.length; ++k) mix(uint8_t(e.text[k]));
  }
  return h;
}

// A BIFF2-4 sheet whose prologue `b` holds the tables, ended by a COLINFO giving column A
// cell format 0, one cell and the EOF.
std::vector<uint8_t> withColumnAndCell(BiffBuilder b) {
  // The builder came in by value, so the caller's copy stays as it was. Width 512 is two
  // characters in units of 1/256, which the tests expect as 240.
  b.record(rec::COLINFO, Bytes{}.u16(0).u16(0).u16(512).u16(0).u16(0).u16(0));
  b.record(rec::NUMBER, Bytes{}.u16(0).u16(0).u16(0).f64(1));
  b.eof();
  return b.bytes();
}

}  // namespace

TEST(WorkbookOpen, BareBiff8StreamWithTablesAndSettings) {
  BiffBuilder b;
  b.bof(Biff::v8, Substream::globals);
  // Five fonts are the fewest that reach past the skipped index 4: "Courier" must land on 5.
  for (const char* name : {"Arial", "Arial", "Arial", "Arial", "Courier"}) {
    b.record(rec::FONT, font8(name));
  }
  // 4 bytes and 16 of filler make the 20 bytes of a BIFF8 XF record.
  for (int i = 0; i < 3; ++i) b.record(rec::XF, Bytes{}.u16(uint16_t(i)).u16(164).fill(16));
  // The first string claims five characters but only three fit before the record ends.
  b.record(rec::SST, Bytes{}.u32(2).u32(2).u16(5).u8(0).str("hel"));
  // A string continued in mid-text starts again with a flag byte, here 1, so the last two
  // characters are 16-bit although the first three were single bytes. The second string then
  // follows with a header of its own.
  b.record(rec::CONTINUE, Bytes{}.u8(1).u16('l').u16('o').u16(1).u8(0).str("w"));
  b.record(rec::EXTSST, Bytes{}.u16(8));
  b.eof();
  // Taken between the globals' EOF and the sheet's BOF, because open needs the position where the
  // sheet's own BOF starts.
  const uint32_t sheet = b.offset();
  b.bof(Biff::v8, Substream::worksheet);
  // BIFF8 stores the row bounds in 32 bits and the columns in 16. Read in the older all-16-bit
  // layout, the 12 would not come out as the row count.
  b.record(rec::DIMENSIONS, Bytes{}.u32(0).u32(12).u16(0).u16(3).u16(0));
  b.record(rec::DEFCOLWIDTH, Bytes{}.u16(10));
  // Columns 1 to 2 at 2560/256 = 10 characters, the same width as the default above, so both
  // records must arrive at 1200.
  b.record(rec::COLINFO, Bytes{}.u16(1).u16(2).u16(2560).u16(2).u16(0).u16(0));
  b.record(rec::LEFTMARGIN, Bytes{}.f64(0.75));
  // In order: paper size, scale 255, first page, fit width 0 and fit height 2, then the options
  // and the rest as filler. The test expects the scale to come out as 100.
  b.record(rec::SETUP, Bytes{}.u16(9).u16(255).u16(1).u16(0).u16(2).u16(0).fill(22));
  // Bit 0x0100 turns on fitting to pages, read back as fitToPage.
  b.record(rec::WSBOOL, Bytes{}.u16(0x0100));
  b.record(rec::LABELSST, Bytes{}.u16(0).u16(0).u16(0).u32(0));
  b.eof();

  TestHost host(b.bytes());
  // Opened at the sheet, yet the fonts, formats and strings checked below come from the globals in
  // front of it.
  XlsContext* ctx = host.open(sheet);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(listLength(ctx->fonts), 5u);
  ASSERT_NE(xlsFindFont(ctx, 5), nullptr);
  EXPECT_STREQ(xlsFindFont(ctx, 5)->faceName, "Courier");
  EXPECT_EQ(xlsFindFont(ctx, 4), nullptr);
  EXPECT_EQ(listLength(ctx->xfs), 3u);
  // The file's format number 164 is held as 50.
  EXPECT_EQ(xlsFindXF(ctx, 2)->formatIndex, 50);
  ASSERT_EQ(ctx->sstCount, 2u);
  EXPECT_EQ(std::string(ctx->sstEntries[0].text, ctx->sstEntries[0].length), "hello");
  EXPECT_EQ(std::string(ctx->sstEntries[1].text, ctx->sstEntries[1].length), "w");
  EXPECT_EQ(ctx->rowCount, 12);  // the BIFF8 layout, though no "Workbook" stream was opened
  EXPECT_EQ(ctx->columnCount, 3);
  EXPECT_EQ(ctx->defaultColumnWidth, 1200);
  EXPECT_EQ(ctx->columnWidths[1], 1200);
  EXPECT_EQ(ctx->columnWidths[2], 1200);
  // 0.75 inch at 1440 units to the inch is 1080.
  EXPECT_EQ(ctx->leftMargin, 1080);
  EXPECT_EQ(ctx->pageScale, 100);
  EXPECT_EQ(ctx->fitHeight, 2);
  EXPECT_EQ(ctx->fitToPage, 1);
  EXPECT_EQ(ctx->recordType, 0xFDu);  // left on the first cell
  xlsTheEnd(ctx);
  EXPECT_EQ(host.heap.live, 0);
}

TEST(WorkbookOpen, Biff4SheetTablesInThePrologue) {
  BiffBuilder b;
  b.bof(Biff::v4);
  for (int i = 0; i < 6; ++i) {
    // Heights run from 200 to 300, so the sixth font has 15 points and, with 4 skipped, index 6.
    b.record(rec::FONT, Bytes{}.u16(uint16_t(200 + 20 * i)).u16(1).u16(10).u8(1).str("F"));
  }
  // The 16-bit fill field holds the pattern in its low six bits and the foreground index above
  // them: pattern 1, solid, with colour 10, red.
  b.record(rec::XF4, Bytes{}.u8(5).u8(0).u8(0).u8(0).u8(0x1A).u8(0).u16(1 | 10 << 6).u32(0));
  TestHost host(withColumnAndCell(b));
  XlsContext* ctx = host.open(0);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->fonts->index, 6);
  EXPECT_EQ(xlsFindFont(ctx, 6)->pointSize, 15);
  EXPECT_EQ(xlsFindFont(ctx, 6)->colour, 0x0000FF);
  const XlsXF* xf = xlsFindXF(ctx, 0);
  ASSERT_NE(xf, nullptr);
  EXPECT_EQ(xf->alignment, 0x25);
  EXPECT_EQ(xf->backgroundColour, 0x0000FF);
  // The column has no colour of its own; it comes from cell format 0, which the COLINFO record
  // names.
  EXPECT_EQ(ctx->columnColours[0], 0x0000FF);
  EXPECT_EQ(ctx->columnWidths[0], 240);
  xlsTheEnd(ctx);
  EXPECT_EQ(host.heap.live, 0);
}

// A PALETTE record of n colours: index 8 + i gets red i, green 0x11, blue 0x22 (0x002211ii).
Bytes palette(uint16_t count) {
  Bytes b = Bytes{}.u16(count);
  for (uint16_t i = 0; i < count; ++i) b.u8(uint8_t(i)).u8(0x11).u8(0x22).u8(0);
  return b;
}
// Holds for indexes 8 to 63: the index less 8 lands in the red byte, so 8 gives 0x221100 and 52
// gives 0x22112C.
constexpr int32_t ownColour(uint32_t index) { return int32_t(0x221100 + index - 8); }

// BIFF8 XF: a solid fill of `fore`, a thin top border of `top`.
Bytes filledXF8(uint16_t font, uint8_t fore, uint8_t top) {
  // 0x0100 sets the third border nibble, the top, to thin. The 32-bit field has the top border's
  // colour in its low bits and the pattern from bit 26, where 1 is solid. The last field pairs the
  // foreground with 65, an automatic background, from bit 7.
  return Bytes{}
      .u16(font)
      .u16(0)
      .u16(0)
      .u8(0)
      .u8(0)
      .u8(0)
      .u8(0)
      .u16(0x0100)
      .u16(0)
      .u32(top | uint32_t{1} << 26)
      .u16(uint16_t(fore | 65 << 7));
}

// Fonts and cell formats read before the PALETTE record take the workbook's colours as well as
// those after it; a sheet of a later generation holds no palette of its own.
TEST(WorkbookOpen, PaletteRecordGivesTheWorkbooksColours) {
  BiffBuilder b;
  b.bof(Biff::v8, Substream::globals);
  b.record(rec::FONT, font8("Before", 10));
  b.record(rec::XF, filledXF8(0, 52, 12));
  // Placed between the two fonts and formats on purpose: a colour resolved as its record is read
  // would leave "Before" with the built-in red.
  b.record(rec::PALETTE, palette(56));
  b.record(rec::FONT, font8("After", 52));
  b.record(rec::XF, filledXF8(1, 10, 63));
  b.eof();
  const uint32_t sheet = b.offset();
  b.bof(Biff::v8, Substream::worksheet);
  // White for index 8, which would replace the workbook's first colour if the sheet's record were
  // obeyed. Index 8 is checked below to be still 0x221100.
  b.record(rec::PALETTE, Bytes{}.u16(1).u32(0x00FFFFFF));
  TestHost host(b.bytes());
  XlsContext* ctx = host.open(sheet);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(xlsFindFont(ctx, 0)->colour, ownColour(10));
  EXPECT_EQ(xlsFindFont(ctx, 1)->colour, ownColour(52));
  EXPECT_EQ(xlsFindXF(ctx, 0)->shading.foreColour, ownColour(52));
  EXPECT_EQ(xlsFindXF(ctx, 0)->topBorderColour, ownColour(12));
  EXPECT_EQ(xlsFindXF(ctx, 1)->shading.foreColour, ownColour(10));
  EXPECT_EQ(xlsFindXF(ctx, 1)->topBorderColour, ownColour(63));
  EXPECT_EQ(xlsColourOf(ctx, 8), ownColour(8));
  xlsTheEnd(ctx);
  EXPECT_EQ(host.heap.live, 0);
}

TEST(WorkbookOpen, Biff4PaletteInThePrologue) {
  BiffBuilder b;
  b.bof(Biff::v4);
  b.record(rec::FONT, Bytes{}.u16(200).u16(0).u16(10).u8(1).str("F"));
  b.record(rec::XF4, Bytes{}.u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u16(1 | 12 << 6).u32(0));
  // 16 colours fill indexes 8 to 23, the whole BIFF4 palette. The record follows the font and the
  // format, so both must take its colours afterwards.
  b.record(rec::PALETTE, palette(16));
  TestHost host(withColumnAndCell(b));
  XlsContext* ctx = host.open(0);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(xlsFindFont(ctx, 0)->colour, ownColour(10));
  EXPECT_EQ(xlsFindXF(ctx, 0)->backgroundColour, ownColour(12));
  EXPECT_EQ(ctx->columnColours[0], ownColour(12));
  // Pattern 2 is half and half: the reds of indexes 23 and 9 are 15 and 1, which average to 8,
  // while green and blue are equal in both.
  EXPECT_EQ(xlsFillColourOf(ctx, 2, 23, 9), 0x221108);  // mixed from the workbook's colours
  xlsTheEnd(ctx);
  EXPECT_EQ(host.heap.live, 0);
}

TEST(WorkbookOpen, CorpusFilesTables) {
  const std::string dir = corpusDir();
  // Without the corpus the test counts as skipped, not failed; once it is there, a file that
  // cannot be read is a failure.
  if (dir.empty()) GTEST_SKIP() << kNoCorpus;
  struct Case {
    const char* path;
    uint32_t sheetOffset;
    size_t fonts, xfs;
    uint32_t strings;
    uint64_t hash;  // of every shared string as the table holds it
  };
  // The two bigsst files were written by different programs from the same strings, so they must
  // agree on count and hash although their sheets start at different offsets.
  const Case cases[] = {
      {"generated/gnumeric/bigsst.from-xlwt.biff8.xls", 147583u, 5, 23, 3003u,
       0x293b0db98e37f9f1ull},
      {"generated/libreoffice/bigsst.from-xlwt.xls", 135839u, 5, 23, 3003u, 0x293b0db98e37f9f1ull},
      {"generated/libreoffice/unicode.from-xlwt.xls", 1834u, 8, 25, 17u, 0x49855558d34f55c5ull},
      {"generated/gnumeric/styles.from-xlwt.biff7.xls", 3363u, 13, 93, 0u, 0xcbf29ce484222325ull},
      {"generated/sheetjs/date1904.biff5.xls", 1353u, 1, 18, 0u, 0xcbf29ce484222325ull},
      // Phonetic data, and strings continued in mid-text over CONTINUE records.
      {"public/apache-poi/12843-2.xls", 21509u, 12, 40, 436u, 0xb538f5c3e927680full},
      {"public/zdavatz-spreadsheet/test_long_sst_record.xls", 47361u, 23, 63, 9u,
       0xd8eea98bcf4707efull},
      {"public/apache-poi/15556.xls", 223670u, 42, 284, 289u, 0x8718afce50487165ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto bytes = readFile(dir + "/" + c.path);
    ASSERT_FALSE(bytes.empty());
    TestHost host(bytes);
    XlsContext* ctx = host.open(c.sheetOffset);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(listLength(ctx->fonts), c.fonts);
    EXPECT_EQ(listLength(ctx->xfs), c.xfs);
    EXPECT_EQ(ctx->sstCount, c.strings);
    EXPECT_EQ(tableHash(ctx), c.hash);
    xlsTheEnd(ctx);
    // Checked for each file, so a leak is reported with the path that caused it.
    EXPECT_EQ(host.heap.live, 0);
  }
}
