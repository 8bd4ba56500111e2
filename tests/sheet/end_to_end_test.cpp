// Whole sheets through xlsInit and xlsProcess: a built workbook with every content record, and
// known cells of real files of each generation.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "biff_builder.h"
#include "test_host.h"

using namespace xlstest;

namespace {

Bytes xf8(uint16_t font, uint16_t format = 0) {
  return Bytes{}.u16(font).u16(format).u16(0x0001).u8(0x20).u8(0).u8(0).u8(0).fill(10);
}
Bytes font8(uint16_t points, const std::string& name, bool bold = false) {
  return Bytes{}
      .u16(uint16_t(points * 20))
      .u16(0)
      .u16(8)
      .u16(bold ? 700 : 400)
      .u16(0)
      .u8(0)
      .u8(0)
      .u8(0)
      .u8(0)
      .u8(uint8_t(name.size()))
      .u8(0)
      .str(name);
}
Bytes sst(std::initializer_list<std::string> strings) {
  Bytes b = Bytes{}.u32(uint32_t(strings.size())).u32(uint32_t(strings.size()));
  for (const std::string& s : strings) b.u16(uint16_t(s.size())).u8(0).str(s);
  return b;
}
Bytes head(uint16_t row, uint16_t column, uint16_t xf) {
  return Bytes{}.u16(row).u16(column).u16(xf);
}

// BIFF8 globals with one font, cell format 0 and cell format 1 under the custom `code`, and a
// shared string table when `strings` is not empty, then the EOF.
BiffBuilder globalsWithCustomFormat(const std::string& code,
                                    std::initializer_list<std::string> strings = {}) {
  BiffBuilder b;
  b.bof(Biff::v8, Substream::globals)
      .record(rec::FONT, font8(10, "Arial"))
      .record(rec::FORMAT, Bytes{}.u16(164).u16(uint16_t(code.size())).u8(0).str(code))
      .record(rec::XF, xf8(0))
      .record(rec::XF, xf8(0, 164));
  if (strings.size() != 0) b.record(rec::SST, sst(strings));
  b.eof();
  return b;
}

// The sheet at `sheetOffset`, with UTF-8 texts or without, and the host's blocks left live after.
struct TextRun {
  SheetRun run;
  long live;
};
TextRun runTexts(const BiffBuilder& b, uint32_t sheetOffset, bool utf8) {
  TestHostOptions options;
  if (utf8) options.optionFlags = xlsOptionUtf8;
  TestHost host(b.bytes(), options);
  SheetRun run = host.run(sheetOffset);
  return {std::move(run), host.heap.live};
}

}  // namespace

TEST(SheetEndToEnd, Biff8ContentRecordsInFileOrder) {
  BiffBuilder b;
  b.bof(Biff::v8, Substream::globals)
      .record(rec::FONT, font8(10, "Arial"))
      .record(rec::FONT, font8(12, "Bold", true))
      .record(rec::XF, xf8(0))
      .record(rec::XF, xf8(1))
      .record(rec::SST, sst({"alpha", "beta"}))
      .eof();
  const uint32_t sheetOffset = b.offset();
  b.bof(Biff::v8, Substream::worksheet)
      .record(rec::ROW, Bytes{}.u16(0).u16(0).u16(4).u16(400).u16(0).u16(0).u16(0).u16(0))
      .record(rec::LABELSST, head(0, 0, 1).u32(1))
      .record(rec::MULRK, head(0, 1, 0).u32(402).u16(0).u32(406).u16(2))
      .record(rec::FORMULA,
              head(1, 0, 0).u8(0).fill(5).u8(0xFF).u8(0xFF).u16(0).u32(0).u16(1).u8(0x17))
      .record(rec::STRING, Bytes{}.u16(5).u8(1).u16('w').u16('i').u16('d').u16('e').u16('!'))
      .record(rec::BOOLERR, head(1, 1, 0).u8(0x07).u8(1))
      .record(rec::MULBLANK, head(1, 2, 0).u16(0).u16(3))
      .record(rec::LABEL, head(2, 0, 0).u16(3).u8(0).str("abc"))
      .record(rec::OBJ, Bytes{}.u32(1).u16(6).fill(60))    // BIFF8: no output
      .record(rec::STRING, Bytes{}.u16(1).u8(0).str("x"))  // no formula: no output
      .eof();

  TestHost host(b.bytes());
  const SheetRun run = host.run(sheetOffset);
  ASSERT_TRUE(run.opened);
  ASSERT_TRUE(run.endedCleanly);
  std::vector<std::string> seen;
  for (const Rec& r : run.records) {
    if (r.kind == kindRow) {
      seen.push_back("row " + std::to_string(r.p.row.firstRow) + " " +
                     std::to_string(r.p.row.height));
    } else if (r.kind == kindCell) {
      seen.push_back(std::to_string(r.p.cell.row) + ":" + std::to_string(r.p.cell.column) + " " +
                     (r.hasText ? r.text : "-"));
    }
  }
  const std::vector<std::string> expected = {
      "row 1 400",   "1:1 beta", "1:2 100", "1:3 101", "2:1 wide!",
      "2:2 #DIV/0!", "2:3 -",    "2:4 -",   "3:1 abc",
  };
  EXPECT_EQ(seen, expected);
  const Rec* bold = run.cellAt(1, 1);
  ASSERT_NE(bold, nullptr);
  EXPECT_STREQ(bold->p.cell.attr.font.faceName, "Bold");
  EXPECT_EQ(bold->p.cell.attr.font.bold, 1);
  EXPECT_EQ(bold->p.cell.attr.alignment, 0x8E);
  EXPECT_EQ(run.cellAt(2, 1)->p.cell.attr.alignment, 0x8E);
  EXPECT_EQ(host.heap.live, 0);
}

TEST(SheetEndToEnd, SharedStringThroughTheTextSectionOfACustomFormat) {
  const std::string code = "0.0;-0.0;0;\"<\"@\">\"";
  BiffBuilder b;
  b.bof(Biff::v8, Substream::globals)
      .record(rec::FONT, font8(10, "Arial"))
      .record(rec::FORMAT, Bytes{}.u16(164).u16(uint16_t(code.size())).u8(0).str(code))
      .record(rec::XF, xf8(0))
      .record(rec::XF, xf8(0, 2))  // a built-in format
      .record(rec::XF, xf8(0, 164))
      .record(rec::SST, sst({"beta"}))
      .eof();
  const uint32_t sheetOffset = b.offset();
  b.bof(Biff::v8, Substream::worksheet)
      .record(rec::LABELSST, head(0, 0, 2).u32(0))
      .record(rec::LABELSST, head(0, 1, 1).u32(0))
      .eof();
  TestHost host(b.bytes());
  const SheetRun run = host.run(sheetOffset);
  ASSERT_TRUE(run.opened);
  ASSERT_NE(run.cellAt(1, 1), nullptr);
  EXPECT_EQ(run.cellAt(1, 1)->text, "<beta>");
  EXPECT_EQ(run.cellAt(1, 2)->text, "beta");
}

// Every kind of text cell is shown by its custom format's text section: the fourth section, or in
// a shorter code the one holding '@' wherever it stands (of two, the later), as other spreadsheets
// show them; a code without one leaves the text as it is, and so does a built-in format.
TEST(SheetEndToEnd, TextCellsThroughTheTextSectionOfACustomFormat) {
  struct Case {
    const char* code;
    const char* shown;
  };
  const Case kCases[] = {
      {"\"Name: \"@", "Name: B\xE9"},
      {"0;@", "B\xE9"},
      {"0;\"x\"@", "xB\xE9"},
      {"0;0;[Blue]\"y\"@", "yB\xE9"},
      {"\"a\"@;0", "aB\xE9"},
      {"0;\"k\"@;\"m\"@", "mB\xE9"},
      {"0;0;0;\"z\"", "z"},
      {"_(@_)", " B\xE9 "},
      {"\"u\"@*-", "uB\xE9"},  // a fill shows nothing
      {"0.00", "B\xE9"},
      {"\"@\"", "B\xE9"},
      {"0;0;0;0;\"v\"@", "B\xE9"},  // more than four sections: none for texts
  };
  const std::string text = "B\xE9";
  for (const Case& c : kCases) {
    for (const bool utf8 : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.code << (utf8 ? ", UTF-8" : ""));
      BiffBuilder b = globalsWithCustomFormat(c.code, {text});
      const uint32_t sheetOffset = b.offset();
      const Bytes stringResult = Bytes{}.u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0xFF).u8(0xFF);
      b.bof(Biff::v8, Substream::worksheet)
          .record(rec::LABEL, head(0, 0, 1).u16(2).u8(0).str(text))
          .record(rec::LABELSST, head(1, 0, 1).u32(0))
          .record(rec::RSTRING, head(2, 0, 1).u16(2).u8(0).str(text).u16(0))
          .record(rec::FORMULA, head(3, 0, 1).raw(stringResult.v).u16(0).u32(0).u16(0))
          .record(rec::STRING, Bytes{}.u16(2).u8(0).str(text))
          .record(rec::LABEL, head(4, 0, 0).u16(2).u8(0).str(text))
          .eof();
      TestHostOptions options;
      if (utf8) options.optionFlags = xlsOptionUtf8;
      TestHost host(b.bytes(), options);
      const SheetRun run = host.run(sheetOffset);
      ASSERT_TRUE(run.opened);
      std::string shown = c.shown;
      if (const size_t at = shown.find('\xE9'); utf8 && at != std::string::npos) {
        shown.replace(at, 1, "\xC3\xA9");
      }
      for (int32_t row = 1; row <= 4; ++row) {
        SCOPED_TRACE(row);
        ASSERT_NE(run.cellAt(row, 1), nullptr);
        EXPECT_EQ(run.cellAt(row, 1)->text, shown);
      }
      EXPECT_EQ(run.cellAt(5, 1)->text, utf8 ? "B\xC3\xA9" : text);
      EXPECT_EQ(host.heap.live, 0);
    }
  }
}

// 8-bit cell texts under a text section, with and without UTF-8: ASCII texts are read where they
// stand, others through their host form; both must show the same. A NUL ends the host form.
TEST(SheetEndToEnd, EightBitTextsThroughATextSectionInBothForms) {
  struct Case {
    std::string text;
    const char* shown;      // without UTF-8
    const char* shownUtf8;  // with it
  };
  const Case kCases[] = {
      {"Bee", "<Bee>", "<Bee>"},
      {"", "<>", "<>"},
      {"B\xE9", "<B\xE9>", "<B\xC3\xA9>"},
      {"x\x7F~", "<x\x7F~>", "<x\x7F~>"},
      {std::string("a\0b", 3), "<a", "<a>"},
  };
  const std::string code = "0;0;0;\"<\"@\">\"";
  for (const Case& c : kCases) {
    for (const bool utf8 : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.shown << (utf8 ? ", UTF-8" : ""));
      BiffBuilder b = globalsWithCustomFormat(code);
      const uint32_t sheetOffset = b.offset();
      b.bof(Biff::v8, Substream::worksheet)
          .record(rec::LABEL, head(0, 0, 1).u16(uint16_t(c.text.size())).u8(0).str(c.text))
          .eof();
      const TextRun t = runTexts(b, sheetOffset, utf8);
      ASSERT_TRUE(t.run.opened);
      ASSERT_NE(t.run.cellAt(1, 1), nullptr);
      EXPECT_EQ(t.run.cellAt(1, 1)->text, utf8 ? c.shownUtf8 : c.shown);
      EXPECT_EQ(t.live, 0);
    }
  }
}

// Known cells of real workbooks. The expected texts are the values the files hold, shown as the
// library shows them (numbers through the General rule of a default-width column).
// A sheet without workbook globals tells BIFF8 from BIFF5 by its BOF's version: a BIFF8 sheet's
// DIMENSIONS and LABEL records have their BIFF8 layout.
TEST(SheetEndToEnd, BareWorksheetsOfBiff5AndBiff8) {
  struct Case {
    const char* name;
    Biff version;
    Bytes dimensions;
    Bytes label;
    int32_t rows, columns;
  };
  const Case kCases[] = {
      {"BIFF8", Biff::v8, Bytes{}.u32(0).u32(65536).u16(0).u16(1).u16(0),
       head(0, 0, 0).u16(2).u8(1).u16('a').u16('b'), 65536, 1},
      {"BIFF5", Biff::v5, Bytes{}.u16(0).u16(12).u16(0).u16(3).u16(0),
       head(0, 0, 0).u16(2).str("ab"), 12, 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    BiffBuilder b;
    b.bof(c.version, Substream::worksheet)
        .record(rec::DIMENSIONS, c.dimensions)
        .record(rec::LABEL, c.label)
        .eof();
    TestHost host(b.bytes());
    const SheetRun run = host.run(0);
    ASSERT_TRUE(run.opened);
    ASSERT_FALSE(run.records.empty());
    ASSERT_EQ(run.records[0].kind, kindDocument);
    EXPECT_EQ(run.records[0].p.document.rowCount, c.rows);
    EXPECT_EQ(run.records[0].p.document.columnCount, c.columns);
    EXPECT_EQ(run.records[0].p.document.isBiff8, c.version == Biff::v8 ? 1 : 0);
    const Rec* cell = run.cellAt(1, 1);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text, "ab");
  }
}

namespace {

struct KnownCell {
  int32_t row, column;  // 1-based
  const char* text;     // null: a cell without text
  int32_t alignment;    // -1: not checked
};
struct KnownFile {
  const char* path;
  uint32_t sheetOffset;
  std::vector<KnownCell> cells;
  int32_t rowHeight[2];  // a row and its height, or {0, 0}
};

const std::vector<KnownFile>& knownFiles() {
  static const std::vector<KnownFile> files = {
      // BIFF8: RK, labels from the shared strings, booleans, formulas.
      {"generated/xlwt/celltypes.xls",
       1221,
       {{1, 1, "0", 0x0A},
        {1, 2, "0", 0x8E},
        {1, 4, "TRUE", 0x06},
        {2, 4, "FALSE", 0x06},
        {3, 1, "-1", 0x0A},
        {4, 1, "100", 0x0A},
        {7, 2, "-536870912", 0x8E},
        {8, 1, "0.01", 0x0A},
        {10, 1, "123.45", 0x0A},
        {1, 5, nullptr, 0x0A}},  // a formula with an empty text result
       {0, 0}},
      {"generated/libreoffice/formulas.from-xlwt.xls",
       1459,
       {{1, 1, "2", 0x0A},
        {1, 2, "3.5", 0x0A},
        {1, 3, "text", 0x8E},
        {2, 1, "A1*B1", 0x8E},
        {2, 2, "7", 0x0A},
        {3, 2, "5.5", 0x0A},
        {7, 2, "#DIV/0!", 0x06}},
       {0, 0}},
      {"public/SheetJS-test_files/ErrorTypes.xls",
       7047,
       {{2, 1, "#NULL!", 0x06},
        {3, 1, "#DIV/0!", 0x06},
        {4, 1, "#VALUE!", 0x06},
        {5, 1, "#REF!", 0x06},
        {6, 1, "#NAME?", 0x06},
        {7, 1, "#NUM!", 0x06},
        {8, 1, "#N/A", 0x06},
        {8, 2, "#N/A!", 0x8E},
        {2, 8, "TRUE", 0x06},
        {8, 8, "FALSE", 0x06}},
       {0, 0}},
      // A formula whose text result is in a STRING record.
      {"public/SheetJS-test_files/crlf.xls",
       15058,
       {{1, 1, "Normal", 0x8E}, {2, 2, "abc\r\ndef", 0x8E}, {3, 1, "Test", 0x8E}},
       {1, 680}},
      // BIFF5: RK, labels, formulas; cell formats with fills, borders and fonts; hidden rows.
      {"generated/gnumeric/celltypes.from-xlwt.biff7.xls",
       1494,
       {{1, 1, "0", 0x0A},
        {1, 2, "0", 0x8E},
        {1, 4, "TRUE", 0x06},
        {2, 4, "FALSE", 0x06},
        {7, 1, "-536870912", 0x0A},
        {8, 2, "0.01", 0x8E}},
       {0, 0}},
      {"generated/gnumeric/features.from-libreoffice.biff7.xls",
       1830,
       {{1, 1, "commented cell", 0x8E},
        {1, 2, "yellow box", 0x8E},
        {2, 1, "42", 0x0A},
        {3, 2, "#DIV/0!", 0x06},
        // The currency bracket shows its symbol: a euro sign stored as a 16-bit character,
        // reduced to its two bytes.
        {4, 3, "-\xAC  1,234.50", 0x0A},
        {5, 4, "20", 0x0A},
        {7, 1, "rich: bold plain", 0x8E}},
       {6, 0}},
      {"public/SheetJS-test_files/CRLFR9_5.XLS",
       748,
       {{1, 1, "Normal", 0x8E}, {1, 2, "abc\r\ndef", 0x2E}, {2, 2, "abc\r\ndef", 0x2E}},
       {1, 560}},
      // BIFF2 to BIFF4 bare streams: labels, numbers, and formula text results.
      {"generated/sheetjs/numfmt.biff2.xls",
       0,
       {{1, 1, "family", 0x8E}, {2, 2, "0", 0x0A}, {3, 2, "1", 0x0A}, {4, 2, "-1.5", 0x0A}},
       {0, 0}},
      {"generated/sheetjs/numfmt.biff3.xls",
       0,
       {{1, 4, "expected", 0x8E}, {4, 2, "-1.5", 0x0A}, {5, 2, "0.1", 0x0A}},
       {0, 0}},
      {"generated/sheetjs/numfmt.biff4.xls",
       0,
       {{1, 3, "format", 0x8E}, {4, 2, "-1.5", 0x0A}, {5, 2, "0.1", 0x0A}},
       {0, 0}},
      {"public/SheetJS-test_files/CRLFX5_2.XLS",
       0,
       {{1, 1, "Normal", 0x8E}, {1, 2, "abc\ndef", 0x8E}, {2, 2, "abc\r\ndef", 0x8E}},
       {1, 510}},
      {"public/SheetJS-test_files/CRLFX5_3.XLS",
       0,
       {{2, 1, "Formula", 0x8E}, {2, 2, "abc\r\ndef", 0x2E}},
       {2, 510}},
      {"public/SheetJS-test_files/CRLFX5_4.XLS",
       0,
       {{2, 1, "Formula", 0x8E}, {2, 2, "abc\r\ndef", 0x2E}},
       {2, 510}},
  };
  return files;
}

}  // namespace

TEST(SheetCorpus, KnownCellsOfRealFiles) {
  const std::string dir = corpusDir();
  if (dir.empty()) GTEST_SKIP() << kNoCorpus;
  for (const KnownFile& file : knownFiles()) {
    SCOPED_TRACE(file.path);
    TestHost host(readFile(dir + "/" + file.path));
    const SheetRun run = host.run(file.sheetOffset);
    ASSERT_TRUE(run.opened);
    EXPECT_TRUE(run.endedCleanly);
    for (const KnownCell& c : file.cells) {
      SCOPED_TRACE(testing::Message() << "row " << c.row << " column " << c.column);
      const Rec* cell = run.cellAt(c.row, c.column);
      ASSERT_NE(cell, nullptr);
      if (c.text == nullptr) {
        EXPECT_FALSE(cell->hasText);
      } else {
        EXPECT_TRUE(cell->hasText);
        EXPECT_EQ(cell->text, c.text);
      }
      if (c.alignment >= 0) {
        EXPECT_EQ(cell->p.cell.attr.alignment, c.alignment);
      }
    }
    if (file.rowHeight[0] != 0) {
      bool found = false;
      for (const Rec& r : run.records) {
        if (r.kind == kindRow && r.p.row.firstRow == file.rowHeight[0]) {
          found = true;
          EXPECT_EQ(r.p.row.height, file.rowHeight[1]);
        }
      }
      EXPECT_TRUE(found) << "row " << file.rowHeight[0];
    }
  }
}

TEST(SheetCorpus, Biff5CellFormatAttributes) {
  const std::string dir = corpusDir();
  if (dir.empty()) GTEST_SKIP() << kNoCorpus;
  TestHost host(readFile(dir + "/generated/gnumeric/features.from-libreoffice.biff7.xls"));
  const SheetRun run = host.run(1830);
  const Rec* box = run.cellAt(1, 2);
  ASSERT_NE(box, nullptr);
  const XlsCellAttr& a = box->p.cell.attr;
  EXPECT_EQ(a.backgroundColour, 0x00FFFF);  // yellow
  EXPECT_EQ(a.hasBorder, 1);
  EXPECT_EQ(a.leftBorderStyle, 5);
  EXPECT_EQ(a.bottomBorderStyle, 5);
  EXPECT_EQ(a.leftBorderColour, 0xFF0000);  // blue
  EXPECT_EQ(a.font.present, 1);
  EXPECT_EQ(a.font.pointSize, 14);
  EXPECT_EQ(a.font.bold, 1);
  EXPECT_STREQ(a.font.faceName, "Arial");
}

// Gnumeric writes a label longer than 2,080 bytes as a LABEL record and CONTINUE records, and
// reads it back whole, as we do: 9,000 characters; and in this code page 1200 workbook 8,401
// UTF-16 characters, as SheetJS shows them.
TEST(SheetCorpus, LabelsContinuedInContinueRecords) {
  const std::string dir = corpusDir();
  if (dir.empty()) GTEST_SKIP() << kNoCorpus;
  TestHostOptions utf8;
  utf8.optionFlags = xlsOptionUtf8;
  TestHost host(readFile(dir + "/generated/gnumeric/bigsst.from-xlwt.biff7.xls"), utf8);
  const SheetRun run = host.run(1440);
  ASSERT_TRUE(run.opened);
  const Rec* xs = run.cellAt(1, 2);
  ASSERT_NE(xs, nullptr);
  EXPECT_EQ(xs->text, std::string(9000, 'x'));
  const Rec* ab = run.cellAt(3, 2);
  ASSERT_NE(ab, nullptr);
  std::string abab;
  for (int i = 0; i < 8400; ++i) abab += i % 2 == 0 ? 'a' : 'b';
  EXPECT_EQ(ab->text, abab + "\xC3\xA9");
}
