// The process driver: document header, column-width runs, page setup, and the records it
// handles itself (WINDOW2, STANDARDWIDTH, embedded substreams, the end of the sheet).
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "biff_builder.h"
#include "entry/context.h"
#include "test_host.h"

using namespace xlstest;

namespace {

using Records = std::vector<std::pair<uint16_t, Bytes>>;

// MSODRAWING ends the prologue and produces nothing, so the records after it reach the driver.
std::vector<uint8_t> sheet(Biff version, const Records& content,
                           Substream kind = Substream::worksheet) {
  // No EOF record is added, so the data simply stops after the last record of `content`; a test
  // that wants the sheet to end at an EOF puts rec::EOF_ there itself. The sheet's BOF comes
  // first, so the bytes can be opened at offset 0 on their own or placed behind workbook globals.
  BiffBuilder b;
  b.bof(version, kind).record(rec::MSODRAWING, Bytes{});
  for (const auto& [id, body] : content) b.record(id, body);
  return b.bytes();
}

// A BIFF5 or BIFF8 workbook: empty globals, then the sheet.
struct Workbook {
  std::vector<uint8_t> bytes;
  uint32_t sheetOffset;
};
Workbook workbook(Biff version, const Records& content) {
  BiffBuilder b;
  b.bof(version, Substream::globals).eof();
  // Taken after the globals' EOF and before the sheet is appended, so it is the position of the
  // sheet's BOF, the place a context is opened at. Below raw() it would be the end of the data
  // instead.
  const uint32_t offset = b.offset();
  b.raw(sheet(version, content));
  return {b.bytes(), offset};
}

// Drives an open context by hand, through an output record prefilled with 0xCD.
struct Driven {
  explicit Driven(std::vector<uint8_t> bytes, uint32_t offset = 0) : host(std::move(bytes)) {
    ctx = host.open(offset);
    // Filled before the first call, so a byte that still reads 0xCD later is one the driver did
    // not write. DocumentHeader depends on this value.
    std::memset(&record, 0xCD, sizeof record);
  }
  ~Driven() {
    // The context must be ended before live allocations are counted, because it holds host memory
    // until then. A failed open has no context to end but must still leave nothing allocated. The
    // host is a member, so it still exists while this body runs.
    if (ctx != nullptr) xlsTheEnd(ctx);
    EXPECT_EQ(host.heap.live, 0);
  }
  // Gives 0 when a record was produced and 1 at the end of the sheet, when `record` keeps its
  // previous contents.
  int32_t next() { return xlsProcess(ctx, &record); }
  // The kinds of every record to the end, without the header, runs and page setup.
  std::vector<int32_t> contentKinds() {
    std::vector<int32_t> kinds;
    // Stops at any result other than 0, so the list alone does not prove a normal end. Callers
    // make one more next() call and expect 1.
    while (next() == 0) {
      // Width records come in two sorts, told apart by firstColumn. Runs number their columns from
      // 1 and are dropped here; 0 marks a new default width taken from STANDARDWIDTH and is kept,
      // so a STANDARDWIDTH that should have been skipped shows up in the list.
      if (record.kind != kindDocument && record.kind != kindPageSetup &&
          !(record.kind == kindColumnWidths && record.payload.columnWidths.firstColumn != 0))
        kinds.push_back(record.kind);
    }
    return kinds;
  }
  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(&record); }
  TestHost host;
  XlsContext* ctx = nullptr;
  XlsOutRecord record;
};

// The low byte 0xB6 has both display flags set: 0x02 for gridlines and 0x04 for headings. The
// Window2 test clears them one at a time with 0xB2, 0xB4 and 0xB0.
const Bytes kWindow2 = Bytes{}.u16(0x06B6).u32(0);

}  // namespace

TEST(Driver, DocumentHeader) {
  const Workbook w = workbook(Biff::v8, {});
  Driven d(w.bytes, w.sheetOffset);
  ASSERT_NE(d.ctx, nullptr);
  ASSERT_EQ(d.next(), 0);
  EXPECT_EQ(d.record.kind, kindDocument);
  const XlsDocumentRecord& doc = d.record.payload.document;
  EXPECT_EQ(doc.documentClass, 2);
  EXPECT_EQ(doc.rowCount, 0);
  EXPECT_EQ(doc.columnCount, 0);
  EXPECT_EQ(doc.printHeadings, 1);
  EXPECT_EQ(doc.printGridlines, 1);
  // Eight characters at 120 twips each. The macro sheet at the end of this test doubles that to
  // 1920.
  EXPECT_EQ(doc.defaultColumnWidth, 960);
  EXPECT_EQ(doc.defaultRowHeight, 255);
  EXPECT_EQ(doc.leftMargin, 576);
  EXPECT_EQ(doc.rightMargin, 576);
  EXPECT_EQ(doc.topMargin, 480);
  EXPECT_EQ(doc.bottomMargin, 480);
  EXPECT_EQ(doc.reserved, 0);
  EXPECT_EQ(doc.defaultFont.present, 1);
  // The initializer zero-fills the rest of the array, so comparing all 32 bytes also checks that
  // nothing of the 0xCD fill is left behind the name.
  const char face[32] = "Times";
  EXPECT_EQ(std::memcmp(doc.defaultFont.faceName, face, 32), 0);
  EXPECT_EQ(doc.defaultFont.pointSize, 10);
  // The OR is zero only when each of the five fields is zero, so one comparison covers them all.
  EXPECT_EQ(doc.defaultFont.bold | doc.defaultFont.italic | doc.defaultFont.underline |
                doc.defaultFont.strikeout | doc.defaultFont.charset,
            0);
  EXPECT_EQ(doc.defaultFont.family, 0x12);
  EXPECT_EQ(doc.columnBackground, -1);
  EXPECT_EQ(doc.isBiff8, 1);
  // Bytes 4 to 7, the font's padding and the reserved block keep what the caller left there.
  std::vector<size_t> untouched = {4, 5, 6, 7};
  // The font's own fields take its first 46 bytes. What lies between them and columnBackground is
  // collected here, with the bounds taken from offsetof so that they follow the struct's layout.
  for (size_t i = offsetof(XlsOutRecord, payload) + offsetof(XlsDocumentRecord, defaultFont) + 46;
       i < offsetof(XlsOutRecord, payload) + offsetof(XlsDocumentRecord, columnBackground); ++i)
    untouched.push_back(i);
  for (size_t i = 0; i < 16; ++i)
    untouched.push_back(offsetof(XlsOutRecord, payload) + offsetof(XlsDocumentRecord, unwritten) +
                        i);
  for (size_t i : untouched) EXPECT_EQ(d.bytes()[i], 0xCD) << "byte " << i;

  const Workbook biff5 = workbook(Biff::v5, {});
  Driven d5(biff5.bytes, biff5.sheetOffset);
  ASSERT_EQ(d5.next(), 0);
  EXPECT_EQ(d5.record.payload.document.isBiff8, 0);
  // This BIFF4 sheet stands alone without globals, so it is opened at offset 0.
  Driven macro(sheet(Biff::v4, {}, Substream::macro));
  ASSERT_EQ(macro.next(), 0);
  EXPECT_EQ(macro.record.payload.document.defaultColumnWidth, 1920);
}

TEST(Driver, ColumnBackground) {
  struct Case {
    const char* name;
    std::map<int, int32_t> colours;  // column -> colour; all others get `rest`
    // The header can name one colour only when all kColumnCount columns agree on it; otherwise it
    // holds -1. A sheet where no column has a colour gives -1 too, so the two cases look the same
    // to the reader of the record.
    int32_t rest;
    int32_t expected;
  };
  const Case cases[] = {
      {"all columns share one colour", {}, 0x00FF00, 0x00FF00},
      {"one column differs", {{200, 0x0000FF}}, 0x00FF00, -1},
      {"none", {}, -1, -1},
      {"first column without colour", {{0, -1}}, 0x00FF00, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Driven d(sheet(Biff::v3, {}));
    ASSERT_NE(d.ctx, nullptr);
    // The colours are written straight into the context, after the open and before the first
    // next(), because that call builds the document record from them. The exceptions must follow
    // the general fill or they would be overwritten.
    for (int i = 0; i < kColumnCount; ++i) d.ctx->columnColours[i] = c.rest;
    for (const auto& [column, colour] : c.colours) d.ctx->columnColours[column] = colour;
    ASSERT_EQ(d.next(), 0);
    EXPECT_EQ(d.record.payload.document.columnBackground, c.expected);
  }
}

// Checks how the per-column width table is turned into runs. The table is 0-based and the runs are
// 1-based with both ends included: columns 4 and 5 at 2000 come out as {5, 6, 2000}. Column 3,
// left unset, takes the default 960 and separates that run from the one before. Columns at the
// default width give no run at all, even when the width was set explicitly, while a hidden column,
// width 0, does.
TEST(Driver, WidthRuns) {
  struct Run {
    int32_t first, last, width;
    bool operator==(const Run&) const = default;
  };
  struct Case {
    const char* name;
    std::map<int, int32_t> widths;  // 0-based column -> twips; the rest are not set
    std::vector<Run> runs;
  };
  std::map<int, int32_t> all;
  for (int i = 0; i < kColumnCount; ++i) all[i] = 1000;
  const Case cases[] = {
      {"two runs around a default column",
       {{0, 1000}, {1, 1000}, {2, 1000}, {4, 2000}, {5, 2000}},
       {{1, 3, 1000}, {5, 6, 2000}}},
      {"last column only", {{255, 500}}, {{256, 256, 500}}},
      {"neighbours of two widths", {{0, 1500}, {1, 1700}}, {{1, 1, 1500}, {2, 2, 1700}}},
      {"set to exactly the default", {{3, 960}}, {}},
      {"hidden column", {{7, 0}}, {{8, 8, 0}}},
      {"every column", all, {{1, 256, 1000}}},
      {"none", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Driven d(sheet(Biff::v8, {}));
    ASSERT_NE(d.ctx, nullptr);
    // Has to happen before the first next(), which fills the columns still unset with the default
    // width.
    for (const auto& [column, width] : c.widths) d.ctx->columnWidths[column] = width;
    ASSERT_EQ(d.next(), 0);
    ASSERT_EQ(d.record.kind, kindDocument);
    std::vector<Run> runs;
    // The loop ends on the first record that is not a width run and leaves it in d.record, where
    // the check below expects the page setup. Runs therefore have to come directly after the
    // document header.
    while (d.next() == 0 && d.record.kind == kindColumnWidths) {
      const XlsColumnWidthsRecord& r = d.record.payload.columnWidths;
      runs.push_back({r.firstColumn, r.lastColumn, r.width});
    }
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(d.record.kind, kindPageSetup);
    EXPECT_EQ(d.next(), 1);
    // Columns no record set took the default width.
    EXPECT_EQ(d.ctx->columnWidths[100], c.widths.count(100) ? c.widths.at(100) : 960);
  }
}

TEST(Driver, PageSetupOnceThenTheEnd) {
  Driven d(sheet(Biff::v8, {}));
  ASSERT_NE(d.ctx, nullptr);
  // Set directly in the context, so the test does not depend on how page setup records are parsed.
  d.ctx->pageScale = 75;
  d.ctx->fitWidth = 2;
  d.ctx->fitHeight = 3;
  d.ctx->fitToPage = 1;
  ASSERT_EQ(d.next(), 0);
  // The second record is already the page setup because no column differs from the default width,
  // so no runs come between.
  ASSERT_EQ(d.next(), 0);
  EXPECT_EQ(d.record.kind, kindPageSetup);
  const XlsPageSetupRecord& s = d.record.payload.pageSetup;
  EXPECT_EQ(s.pageScale, 75);
  EXPECT_EQ(s.fitWidth, 2);
  EXPECT_EQ(s.fitHeight, 3);
  EXPECT_EQ(s.fitToPage, 1);
  // The data ended right after the prologue: every later call ends, leaving the record as it
  // was, and reads nothing more.
  XlsOutRecord before;
  std::memcpy(&before, &d.record, sizeof before);
  EXPECT_EQ(d.next(), 1);
  // Sampled after the first call that reported the end, so reads that call needed to find the end
  // are not counted; the three calls that follow must add none.
  const uint32_t reads = d.host.readCalls;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(d.next(), 1);
    EXPECT_EQ(std::memcmp(&before, &d.record, sizeof before), 0);
  }
  EXPECT_EQ(d.host.readCalls, reads);
}

TEST(Driver, EndsAtTheEofRecordEveryTime) {
  // The second WINDOW2 lies behind the EOF. A driver that read on after the EOF would report two
  // windows, or would produce one on the extra call below.
  Driven d(sheet(Biff::v8, {{rec::WINDOW2, kWindow2}, {rec::EOF_, {}}, {rec::WINDOW2, kWindow2}}));
  ASSERT_NE(d.ctx, nullptr);
  EXPECT_EQ(d.contentKinds(), std::vector<int32_t>{kindWindow});
  XlsOutRecord before;
  std::memcpy(&before, &d.record, sizeof before);
  EXPECT_EQ(d.next(), 1);
  EXPECT_EQ(std::memcmp(&before, &d.record, sizeof before), 0);
}

TEST(Driver, Window2) {
  struct Case {
    const char* name;
    Biff version;
    uint16_t id;
    Bytes body;
    int32_t gridlines, headers;
  };
  // BIFF2 keeps each flag in a byte of its own, gridlines in byte 1 and headings in byte 2, and a
  // value such as 7 is reported as 1. From BIFF3 on both are bits of the first 16-bit word: 0x06B2
  // has 0x02 but not 0x04, so gridlines only. An empty record still produces a window, with both
  // flags 0.
  const Case cases[] = {
      {"BIFF2 gridlines", Biff::v2, rec::WINDOW2_2, Bytes{}.u8(0).u8(1).u8(0).fill(11), 1, 0},
      {"BIFF2 headings", Biff::v2, rec::WINDOW2_2, Bytes{}.u8(0).u8(0).u8(7).fill(11), 0, 1},
      {"BIFF3 both", Biff::v3, rec::WINDOW2, Bytes{}.u16(0x00B6).fill(8), 1, 1},
      {"BIFF8 gridlines only", Biff::v8, rec::WINDOW2, Bytes{}.u16(0x06B2).fill(16), 1, 0},
      {"BIFF8 headings only", Biff::v8, rec::WINDOW2, Bytes{}.u16(0x06B4).fill(16), 0, 1},
      {"BIFF8 neither", Biff::v8, rec::WINDOW2, Bytes{}.u16(0x06B0).fill(16), 0, 0},
      {"empty record", Biff::v8, rec::WINDOW2, Bytes{}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Driven d(sheet(c.version, {{c.id, c.body}}));
    ASSERT_NE(d.ctx, nullptr);
    // Also stops when the sheet ends without a window. The record then still holds the kind
    // produced last, and the assertion below fails instead of the loop running on.
    while (d.next() == 0 && d.record.kind != kindWindow) {
    }
    ASSERT_EQ(d.record.kind, kindWindow);
    EXPECT_EQ(d.record.payload.window.showGridlines, c.gridlines);
    EXPECT_EQ(d.record.payload.window.showHeaders, c.headers);
    EXPECT_EQ(d.next(), 1);
  }
}

// A STANDARDWIDTH met after the prologue changes the default width only when it differs by more
// than 120 twips from the current one, and the change is then announced as a width record with
// columns 0 to 0.
TEST(Driver, StandardWidth) {
  struct Case {
    const char* name;
    Substream kind;
    int32_t defaultWidth;  // set before the first call
    Bytes body;
    bool announced;
    int32_t width;
  };
  // The record gives the width in 1/256 of a character, worth 120 twips a character on a worksheet
  // and 240 on a macro sheet. 2304 is 9 characters, or 1080, exactly 120 above 960, so it is
  // ignored. 2307 gives 1081.4, cut to 1081, which is 121 above and is announced. On a macro sheet
  // 2048 gives 8 × 240 = 1920.
  const Case cases[] = {
      {"eight characters at the default", Substream::worksheet, 960, Bytes{}.u16(2048), false, 960},
      {"eight characters from 800", Substream::worksheet, 800, Bytes{}.u16(2048), true, 960},
      {"macro sheet", Substream::macro, 960, Bytes{}.u16(2048), true, 1920},
      {"a change of exactly 120", Substream::worksheet, 960, Bytes{}.u16(2304), false, 960},
      {"a change of 121", Substream::worksheet, 960, Bytes{}.u16(2307), true, 1081},
      {"narrower by more than 120", Substream::worksheet, 960, Bytes{}.u16(1024), true, 480},
      {"record too short", Substream::worksheet, 960, Bytes{}.u8(8), false, 960},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Driven d(sheet(Biff::v8, {{rec::STANDARDWIDTH, c.body}, {rec::WINDOW2, kWindow2}}, c.kind));
    ASSERT_NE(d.ctx, nullptr);
    d.ctx->defaultColumnWidth = c.defaultWidth;
    // An explicit width yields an ordinary run for column 6, which the loop below must not mistake
    // for an announcement. It also shows later that a new default leaves set columns alone.
    d.ctx->columnWidths[5] = 3000;
    std::vector<int32_t> announced;
    while (d.next() == 0) {
      if (d.record.kind == kindColumnWidths && d.record.payload.columnWidths.firstColumn == 0) {
        EXPECT_EQ(d.record.payload.columnWidths.lastColumn, 0);
        announced.push_back(d.record.payload.columnWidths.width);
      }
    }
    EXPECT_EQ(announced, c.announced ? std::vector<int32_t>{c.width} : std::vector<int32_t>{});
    // An ignored record must leave the context's default untouched, not merely stay silent.
    EXPECT_EQ(d.ctx->defaultColumnWidth, c.announced ? c.width : c.defaultWidth);
    // The width table keeps what the first call gave it.
    EXPECT_EQ(d.ctx->columnWidths[0], c.defaultWidth);
    EXPECT_EQ(d.ctx->columnWidths[5], 3000);
  }
}

TEST(Driver, RecordsWithoutOutput) {
  // A BIFF8 BOF body whose second word, 0x0020, marks a chart substream.
  const Bytes chartBof = Bytes{}.u16(0x0600).u16(0x0020).u16(0).u16(0).u32(0).u32(0);
  struct Case {
    const char* name;
    Biff version;
    Records content;
    std::vector<int32_t> kinds;
    std::vector<uint8_t> tail = {};  // raw bytes after the records
  };
  // Everything from an embedded BOF to its EOF is skipped. The STANDARDWIDTH of 4096 placed inside
  // would mean 16 × 120 = 1920 twips and an announcement, so its absence from `kinds` shows the
  // skipping worked. Record 0x100A shares only its low byte with the EOF's 0x000A; comparing that
  // byte alone would end the skipping too early and let the width through.
  const std::vector<Case> cases = {
      {"embedded substream skipped",
       Biff::v8,
       {{rec::WINDOW2, kWindow2},
        {0x0809, chartBof},
        {rec::WINDOW2, kWindow2},
        {rec::STANDARDWIDTH, Bytes{}.u16(4096)},
        {rec::EOF_, {}},
        {rec::WINDOW2, kWindow2},
        {rec::EOF_, {}}},
       {kindWindow, kindWindow}},
      {"chart record sharing the EOF's low byte",
       Biff::v8,
       {{0x0809, chartBof},
        {0x100A, Bytes{}.fill(16)},
        {rec::STANDARDWIDTH, Bytes{}.u16(4096)},
        {rec::EOF_, {}},
        {rec::WINDOW2, kWindow2},
        {rec::EOF_, {}}},
       {kindWindow}},
      {"data ends inside an embedded substream",
       Biff::v8,
       {{0x0809, chartBof}, {rec::WINDOW2, kWindow2}},
       {}},
      {"STRING without a FORMULA",
       Biff::v8,
       {{rec::STRING, Bytes{}.u16(1).u8(0).str("x")}, {rec::WINDOW2, kWindow2}},
       {kindWindow}},
      {"BIFF8 OBJ",
       Biff::v8,
       {{rec::OBJ, Bytes{}.u16(0x15).u16(18).u16(6).u16(1).fill(14)}, {rec::WINDOW2, kWindow2}},
       {kindWindow}},
      {"records without a handler",
       Biff::v3,
       {{rec::DIMENSIONS, Bytes{}.fill(10)},
        {rec::COLINFO, Bytes{}.u16(0).u16(5).u16(8192).fill(4)},
        {0x00FF, Bytes{}.fill(30)},
        {rec::WINDOW2, kWindow2}},
       {kindWindow}},
      {"record cut short by the end of the data",
       Biff::v8,
       {{rec::WINDOW2, kWindow2}},
       {kindWindow},
       BiffBuilder{}.header(rec::WINDOW2, 18, Bytes{}.u16(0x06B6)).bytes()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = sheet(c.version, c.content);
    // Appended raw because the tail can hold a header that promises more bytes than follow, as in
    // the last case: 18 declared, 2 present.
    bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
    Driven d(bytes);
    ASSERT_NE(d.ctx, nullptr);
    EXPECT_EQ(d.contentKinds(), c.kinds);
    EXPECT_EQ(d.next(), 1);
  }
}

// The summary counts what the sheet's cell records hold, whatever the handlers make of them, and
// says where and why the data ended.
TEST(Driver, SummaryCountsTheCellsHeldAndWhereTheDataEnds) {
  const Bytes chartBof = Bytes{}.u16(0x0600).u16(0x0020).u16(0).u16(0).u32(0).u32(0);
  auto number = [](uint16_t row, uint16_t column) {
    return Bytes{}.u16(row).u16(column).u16(0).f64(2.5);
  };
  // Three MULRK entries at row 5 from column C; ten MULBLANK entries at row 2 from column 251,
  // of which the six up to column 256 are shown.
  Bytes mulRk = Bytes{}.u16(4).u16(2);
  for (uint32_t k = 0; k < 3; ++k) mulRk.u16(0).u32(0x00000402u + 4 * k);
  mulRk.u16(4);
  Bytes mulBlank = Bytes{}.u16(1).u16(250);
  for (int k = 0; k < 10; ++k) mulBlank.u16(0);
  mulBlank.u16(259);
  // Held: 1 NUMBER, 3 MULRK, 10 MULBLANK, 1 LABELSST and the short NUMBER, together 16. Shown: 1 +
  // 3 + 6 + 1 = 11, since four blanks lie past column 256 and the short NUMBER gives nothing. The
  // last row is 9, from the LABELSST at index 8; counting the chart's cell at index 40 would make
  // it 41.
  const Records cells = {{rec::NUMBER, number(0, 0)},
                         {rec::MULRK, mulRk},
                         {0x0809, chartBof},  // an embedded chart: its records hold no cell
                         {rec::NUMBER, number(40, 40)},
                         {rec::EOF_, {}},
                         {rec::MULBLANK, mulBlank},
                         {rec::LABELSST, Bytes{}.u16(8).u16(1).u16(0).u32(99)},  // no such string
                         {rec::NUMBER, Bytes{}.u16(6).u16(3)},  // too short to be shown
                         {rec::WINDOW2, kWindow2}};
  struct Case {
    const char* name;
    Records content;
    std::vector<uint8_t> tail;  // where the data ends
    int32_t end;
    uint64_t held, shown;
    // Counted from 1, so 0 means that the sheet has no cell record. The column stops at 256 even
    // though the MULBLANK entries run on to 260.
    int32_t lastRow, lastColumn;
    // The length declared by a record too long to be read, and 0 for the other ways of ending.
    uint32_t endLength;
  };
  const std::vector<Case> cases = {
      {"to the EOF", cells, BiffBuilder{}.eof().bytes(), xlsSheetEndEof, 16, 11, 9, 256, 0},
      {"no EOF", cells, {}, xlsSheetEndOfData, 16, 11, 9, 256, 0},
      {"cut inside a record's data",
       {{rec::NUMBER, number(2, 3)}},
       BiffBuilder{}.header(rec::NUMBER, 100, Bytes{}.fill(10)).bytes(),
       xlsSheetEndCutShort,
       1,
       1,
       3,
       4,
       0},
      {"cut inside a record's header",
       {{rec::NUMBER, number(2, 3)}},
       {0x03, 0x02},
       xlsSheetEndCutShort,
       1,
       1,
       3,
       4,
       0},
      {"a record longer than the reader reads",
       {{rec::NUMBER, number(0, 0)}},
       BiffBuilder{}.header(rec::NUMBER, 30000, Bytes{}.fill(30000)).bytes(),
       xlsSheetEndOversized,
       1,
       1,
       1,
       1,
       30000},
      {"no cell record",
       {{rec::WINDOW2, kWindow2}},
       BiffBuilder{}.eof().bytes(),
       xlsSheetEndEof,
       0,
       0,
       0,
       0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = sheet(Biff::v8, c.content);
    // Measured before the tail is added. The expected end is thus the start of the EOF, cut or
    // oversized record, not the place where the bytes run out; with an empty tail the two are the
    // same.
    const uint64_t endOffset = bytes.size();
    bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
    TestHost host(bytes);
    const SheetRun run = host.run();
    ASSERT_TRUE(run.summarized);
    const XlsSheetSummary& s = run.summary;
    EXPECT_EQ(s.size, sizeof s);
    EXPECT_EQ(s.end, c.end);
    EXPECT_EQ(s.cellsHeld, c.held);
    EXPECT_EQ(s.cellsShown, c.shown);
    // Ties the summary to the output: the shown count must equal the number of cells the run
    // actually delivered.
    EXPECT_EQ(s.cellsShown, run.cells().size());
    EXPECT_EQ(s.lastRow, c.lastRow);
    EXPECT_EQ(s.lastColumn, c.lastColumn);
    EXPECT_EQ(s.endOffset, endOffset);
    EXPECT_EQ(s.endLength, c.endLength);
    EXPECT_EQ(s.reserved, 0u);
  }
}

// A shared-string label counts as a cell from BIFF4 on, shown or too short to be; before, it is
// none, though its place widens the used range as it always has.
TEST(Driver, SummaryCountsSharedStringLabelsFromBiff4On) {
  struct Case {
    Biff version;
    Bytes label;
    uint64_t held, shown;
  };
  const Bytes whole = Bytes{}.u16(8).u16(4).u16(0).u32(99);  // row 9, column E, no such string
  // Lacks the 4-byte string index, so from BIFF4 on this label is held but not shown. An index
  // that merely names no string, as in `whole`, does not stop the cell from being shown.
  const Bytes cut = Bytes{}.u16(8).u16(4).u16(0);
  const Case cases[] = {
      {Biff::v3, whole, 0, 0}, {Biff::v4, whole, 1, 1}, {Biff::v8, whole, 1, 1},
      {Biff::v3, cut, 0, 0},   {Biff::v4, cut, 1, 0},   {Biff::v8, cut, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.version) << ", " << c.label.v.size() << " bytes");
    TestHost host(sheet(c.version, {{rec::LABELSST, c.label}, {rec::EOF_, {}}}));
    const SheetRun run = host.run();
    ASSERT_TRUE(run.summarized);
    EXPECT_EQ(run.summary.cellsHeld, c.held);
    EXPECT_EQ(run.summary.cellsShown, c.shown);
    EXPECT_EQ(run.summary.lastRow, 9);
    EXPECT_EQ(run.summary.lastColumn, 5);
  }
}

// Only an ended sheet has a summary; a caller's smaller struct gets only the fields it holds.
TEST(Driver, SummaryAfterTheEndIntoTheCallersSize) {
  Driven d(sheet(Biff::v8, {{rec::BLANK, Bytes{}.u16(6).u16(2).u16(0)}, {rec::EOF_, {}}}));
  ASSERT_NE(d.ctx, nullptr);
  XlsSheetSummary s{};
  // The caller states its struct's size before each call; the function uses it to decide how many
  // fields it may write.
  s.size = sizeof s;
  EXPECT_EQ(xlsSheetSummary(d.ctx, &s), -1) << "the sheet has not ended";
  while (d.next() == 0) {
  }
  EXPECT_EQ(xlsSheetSummary(nullptr, &s), -1);
  EXPECT_EQ(xlsSheetSummary(d.ctx, nullptr), -1);
  std::memset(&s, 0xAB, sizeof s);
  // The fill above overwrote size as well, so it is set again. Together size and end need 8 bytes,
  // which makes 7 the largest refused value.
  s.size = 7;
  EXPECT_EQ(xlsSheetSummary(d.ctx, &s), -1) << "too small for size and end";
  s.size = 16;  // size, end and cellsHeld
  ASSERT_EQ(xlsSheetSummary(d.ctx, &s), 0);
  EXPECT_EQ(s.size, 16u);
  EXPECT_EQ(s.end, xlsSheetEndEof);
  EXPECT_EQ(s.cellsHeld, 1u);
  // The 0xAB fill shows that nothing was written past the 16 bytes the caller declared.
  const uint8_t* tail = reinterpret_cast<const uint8_t*>(&s) + 16;
  for (size_t k = 0; k < sizeof s - 16; ++k) ASSERT_EQ(tail[k], 0xAB) << "byte " << 16 + k;
  s.size = sizeof s;
  ASSERT_EQ(xlsSheetSummary(d.ctx, &s), 0);
  EXPECT_EQ(s.lastRow, 7);
  EXPECT_EQ(s.lastColumn, 3);
  EXPECT_EQ(d.next(), 1);
  XlsSheetSummary again{};
  again.size = sizeof again;
  ASSERT_EQ(xlsSheetSummary(d.ctx, &again), 0);
  // From byte 16 on, `s` held 0xAB before its full-size call while `again` started as zeros, so
  // equality also shows that the call writes each of those bytes.
  EXPECT_EQ(std::memcmp(&again, &s, sizeof s), 0) << "every later call gives the same";
}
