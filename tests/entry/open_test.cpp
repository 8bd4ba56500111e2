// Opening a document: call order, refusals, accepted sheets, and the release of every block.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "biff_builder.h"
#include "entry/context.h"
#include "entry/lifecycle.h"
#include "test_host.h"

using namespace xlstest;

namespace {

using Log = std::vector<std::string>;

struct Workbook {
  std::vector<uint8_t> bytes;
  uint32_t sheetOffset = 0;
};

// One of each workbook table record of a BIFF8 globals substream.
void addBiff8Tables(BiffBuilder& b) {
  for (const char* face : {"Arial", "Courier New"}) {
    Bytes font;
    font.u16(200).u16(0).u16(0x7FFF).u16(400).u16(0).u8(0).u8(0).u8(0).u8(0);
    font.u8(uint8_t(std::strlen(face))).u8(0).str(face);
    b.record(rec::FONT2, font);
  }
  b.record(rec::FORMAT, Bytes{}.u16(164).u16(5).u8(0).str("0.000"));
  for (uint16_t type : {uint16_t(0xFFF5), uint16_t(0x0001), uint16_t(0x0001)}) {
    b.record(
        rec::XF,
        Bytes{}.u16(0).u16(164).u16(type).u8(0x20).u8(0).u8(0).u8(0).u32(0).u32(0).u16(0x20C0));
  }
  b.record(rec::SST, Bytes{}.u32(2).u32(2).u16(3).u8(0).str("abc").u16(2).u8(0).str("de"));
}

// A BIFF5 or BIFF8 workbook: globals (with tables for BIFF8), then one sheet of `kind` whose
// records after its BOF are `sheet`.
Workbook workbook(Biff version, const std::vector<uint8_t>& sheet,
                  Substream kind = Substream::worksheet, bool tables = true) {
  BiffBuilder b;
  b.bof(version, Substream::globals);
  if (tables && version == Biff::v8) addBiff8Tables(b);
  b.record(rec::BOUNDSHEET, Bytes{}.u32(0).u16(0).u8(6).u8(0).str("Sheet1"));
  b.eof();
  Workbook w;
  w.sheetOffset = b.offset();
  b.bof(version, kind).raw(sheet);
  w.bytes = b.bytes();
  return w;
}

std::vector<uint8_t> records(std::initializer_list<std::pair<uint16_t, Bytes>> list) {
  BiffBuilder b;
  for (const auto& [id, body] : list) b.record(id, body);
  return b.bytes();
}

// A sheet with layout records, one cell, and its EOF.
std::vector<uint8_t> plainSheet() {
  return records({{rec::DIMENSIONS, Bytes{}.u32(0).u32(1).u16(0).u16(1).u16(0)},
                  {rec::WINDOW2, Bytes{}.u16(0x06B6).u32(0)},
                  {rec::NUMBER, Bytes{}.u16(0).u16(0).u16(15).f64(1.5)},
                  {rec::EOF_, Bytes{}}});
}

std::vector<uint8_t> singleSheet(Biff version, const std::vector<uint8_t>& sheet) {
  BiffBuilder b;
  b.bof(version).raw(sheet);
  return b.bytes();
}

// The first eight bytes of a compound document: enough to take the compound path.
std::vector<uint8_t> compoundSignature() {
  return {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0, 0, 0, 0};
}

}  // namespace

TEST(Open, BareStreamCallOrder) {
  const Workbook w = workbook(Biff::v8, plainSheet());
  TestHost host(w.bytes);
  XlsContext* ctx = host.open(w.sheetOffset);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(host.log, (Log{"prepare", "seek " + std::to_string(w.sheetOffset)}));
  EXPECT_EQ(xlsTheEnd(ctx), 0);
  EXPECT_EQ(host.log, (Log{"prepare", "seek " + std::to_string(w.sheetOffset), "finish"}));
  EXPECT_EQ(host.heap.live, 0);
  EXPECT_EQ(host.heap.badFrees, 0);
}

TEST(Open, BareStreamWithoutFinishEntry) {
  TestHost host(singleSheet(Biff::v3, plainSheet()), {.nullFinish = true});
  XlsContext* ctx = host.open();
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(xlsTheEnd(ctx), 0);
  EXPECT_EQ(host.log, (Log{"prepare", "seek 0"}));
  EXPECT_EQ(host.heap.live, 0);
}

TEST(Open, RefusedDocuments) {
  const auto biff2 = singleSheet(Biff::v2, plainSheet());
  const Workbook biff8 = workbook(Biff::v8, plainSheet());
  const Workbook chart = workbook(Biff::v5, plainSheet(), Substream::chart);
  const Workbook vbModule = workbook(Biff::v8, plainSheet(), Substream::vbModule);
  const Workbook encrypted = [] {
    BiffBuilder b;
    b.bof(Biff::v8, Substream::globals).record(rec::FILEPASS, Bytes{}.u16(1).fill(52));
    b.eof();
    Workbook w;
    w.sheetOffset = b.offset();
    b.bof(Biff::v8).raw(plainSheet());
    w.bytes = b.bytes();
    return w;
  }();
  std::vector<uint8_t> unknownGeneration = records({{0x0609, Bytes{}.u16(0x0006).u16(0x0010)}});
  const auto tail = plainSheet();
  unknownGeneration.insert(unknownGeneration.end(), tail.begin(), tail.end());
  const auto bundleThenCell =
      records({{rec::BUNDLEHEADER, Bytes{}.u32(0).u8(0)}, {rec::NUMBER, Bytes{}.fill(14)}});
  const auto bundleThenNothing = records({{rec::BUNDLEHEADER, Bytes{}.u32(0).u8(0)}});
  // FILEPASS in the globals of a BIFF8 workbook, by its encryption method and version.
  auto encryptedWith = [](const Bytes& filePass) {
    BiffBuilder b;
    b.bof(Biff::v8, Substream::globals).record(rec::FILEPASS, filePass).eof();
    b.bof(Biff::v8).raw(plainSheet());
    return b.bytes();
  };
  const auto xor8 = encryptedWith(Bytes{}.u16(0).u16(0x1234).u16(0x5678));
  const auto rc4 = encryptedWith(Bytes{}.u16(1).u16(1).u16(1).fill(48));
  const auto cryptoApi = encryptedWith(Bytes{}.u16(1).u16(4).u16(2).fill(60));
  const Workbook badSst = [] {
    BiffBuilder b;
    b.bof(Biff::v8, Substream::globals);
    b.record(rec::SST, Bytes{}.u32(1).u32(1).u16(3).u8(0x02).str("abc"));  // a reserved option
    b.eof();
    Workbook w;
    w.sheetOffset = b.offset();
    b.bof(Biff::v8).raw(plainSheet());
    w.bytes = b.bytes();
    return w;
  }();
  // A BOF that claims more data than the file holds, and one longer than any record can be.
  const auto cutBof = BiffBuilder{}.header(0x0209, 40, Bytes{}.u16(3).u16(0x10).fill(8)).bytes();
  const auto hugeBof = BiffBuilder{}.header(0x0209, 0xFFFF, Bytes{}.fill(30000)).bytes();
  const auto workspace = BiffBuilder{}.bof(Biff::v5, Substream::workspace).eof().bytes();
  auto text = [](std::string_view t) { return Bytes{}.str(t).v; };

  const std::string seek0 = "seek 0";
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t offset;
    TestHostOptions options;
    Log log;             // host calls after the failed open
    XlsStatusCode code;  // the reason xlsOpen gives
    uint64_t at;         // where it found it
  };
  const std::string sheet8 = "seek " + std::to_string(biff8.sheetOffset);
  const std::vector<Case> cases = {
      {"prepare fails",
       biff2,
       0,
       {.failPrepare = true},
       {"prepare", "finish"},
       xlsStatusStreamNotReady,
       0},
      {"short probe",
       {0x09, 0x00, 0x04, 0x00, 0x02},
       0,
       {},
       {"prepare", "finish"},
       xlsStatusNotAWorkbook,
       0},
      {"empty stream", {}, 0, {}, {"prepare", "finish"}, xlsStatusEmptyFile, 0},
      {"a ZIP archive",
       text("PK\x03\x04 an XML-based workbook"),
       0,
       {},
       {"prepare", seek0, "finish"},
       xlsStatusZipArchive,
       0},
      {"an HTML page",
       text("<html><body>cells</body></html>"),
       0,
       {},
       {"prepare", seek0, "finish"},
       xlsStatusTextFile,
       0},
      {"UTF-8 text",
       text("\xEF\xBB\xBF<?xml version"),
       0,
       {},
       {"prepare", seek0, "finish"},
       xlsStatusTextFile,
       0},
      {"no BOF at the start",
       text("Name,Amount\nA,1\n"),
       0,
       {},
       {"prepare", seek0, "finish"},
       xlsStatusNotAWorkbook,
       0},
      {"a read claims too much",
       biff2,
       0,
       {.overlongReadAt = 1},
       {"prepare", "finish"},
       xlsStatusStreamReadFailed,
       0},
      {"seek fails",
       biff2,
       0,
       {.failSeek = true},
       {"prepare", seek0, "finish"},
       xlsStatusStreamSeekFailed,
       0},
      {"offset past the data",
       biff2,
       5000,
       {},
       {"prepare", "seek 5000", "finish"},
       xlsStatusOffsetPastEnd,
       5000},
      {"the data ends inside the BOF",
       cutBof,
       0,
       {},
       {"prepare", seek0, "finish"},
       xlsStatusTruncatedRecord,
       0},
      {"a BOF longer than any record",
       hugeBof,
       0,
       {},
       {"prepare", seek0, "finish"},
       xlsStatusOversizedRecord,
       0},
      {"FILEPASS in the globals",
       encrypted.bytes,
       encrypted.sheetOffset,
       {},
       {"prepare", "finish"},
       xlsStatusEncrypted,
       20},
      {"XOR obfuscation", xor8, 0, {}, {"prepare", "finish"}, xlsStatusEncryptedXor, 20},
      {"RC4", rc4, 0, {}, {"prepare", "finish"}, xlsStatusEncryptedRc4, 20},
      {"RC4 CryptoAPI", cryptoApi, 0, {}, {"prepare", "finish"}, xlsStatusEncryptedCryptoApi, 20},
      {"FILEPASS in the prologue",
       singleSheet(Biff::v4, records({{rec::FILEPASS, Bytes{}.u16(0x1234).u16(0x5678)},
                                      {rec::NUMBER, Bytes{}.fill(14)}})),
       0,
       {},
       {"prepare", seek0, "finish"},
       xlsStatusEncryptedXor,
       8},
      {"an unreadable shared string table",
       badSst.bytes,
       badSst.sheetOffset,
       {},
       {"prepare", "finish"},
       xlsStatusBadSharedStrings,
       20},
      {"EOF before any content",
       singleSheet(Biff::v3, records({{rec::DEFCOLWIDTH, Bytes{}.u16(8)}, {rec::EOF_, Bytes{}}})),
       0,
       {},
       {"prepare", seek0, "finish"},
       xlsStatusEmptyWorksheet,
       14},
      {"BIFF8 workbook at offset 0",
       biff8.bytes,
       0,
       {},
       {"prepare", seek0, "finish"},
       xlsStatusGlobalsNotASheet,
       0},
      {"chart sheet",
       chart.bytes,
       chart.sheetOffset,
       {},
       {"prepare", "seek " + std::to_string(chart.sheetOffset), "finish"},
       xlsStatusNotAWorksheet,
       chart.sheetOffset},
      {"module sheet",
       vbModule.bytes,
       vbModule.sheetOffset,
       {},
       {"prepare", "seek " + std::to_string(vbModule.sheetOffset), "finish"},
       xlsStatusNotAWorksheet,
       vbModule.sheetOffset},
      {"BIFF4 workbook globals",
       BiffBuilder{}.bof(Biff::v4, Substream::globals).raw(plainSheet()).bytes(),
       0,
       {},
       {"prepare", seek0, "finish"},
       xlsStatusGlobalsNotASheet,
       0},
      {"a workspace file", workspace, 0, {}, {"prepare", seek0, "finish"}, xlsStatusWorkspace, 0},
      {"offset not at a BOF",
       biff2,
       8,
       {},
       {"prepare", "seek 8", "finish"},
       xlsStatusNoSheetAtOffset,
       8},
      {"offset inside the globals",
       biff8.bytes,
       20,
       {},
       {"prepare", "seek 20", "finish"},
       xlsStatusNoSheetAtOffset,
       20},
      {"unknown generation",
       unknownGeneration,
       0,
       {},
       {"prepare", seek0, "finish"},
       xlsStatusUnsupportedGeneration,
       0},
      {"BUNDLEHEADER then a cell",
       bundleThenCell,
       0,
       {},
       {"prepare", seek0, "finish"},
       xlsStatusNotAWorkbook,
       0},
      {"BUNDLEHEADER then the end",
       bundleThenNothing,
       0,
       {},
       {"prepare", seek0, "finish"},
       xlsStatusNotAWorkbook,
       0},
      {"no memory for the context", biff2, 0, {.failAllocation = 1}, {}, xlsStatusNoMemory, 0},
      {"loadModule fails",
       compoundSignature(),
       0,
       {.failLoadModule = true},
       {"prepare", "finish", "loadModule marlstor.dll"},
       xlsStatusModuleNotLoaded,
       0},
      {"no entry point",
       compoundSignature(),
       0,
       {.noEntryPoint = true},
       {"prepare", "finish", "loadModule marlstor.dll", "findModuleEntry GetOLEInterface",
        "unloadModule"},
       xlsStatusModuleEntryMissing,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host(c.bytes, c.options);
    EXPECT_EQ(host.open(c.offset), nullptr);
    EXPECT_EQ(host.log, c.log);
    EXPECT_EQ(host.heap.live, 0);
    EXPECT_EQ(host.heap.badFrees, 0);
    // The extended call refuses the same documents, each with its reason.
    TestHost extended(c.bytes, c.options);
    XlsStatus status{-1, 7, 7};
    EXPECT_EQ(extended.openWith(c.offset, nullptr, &status), nullptr);
    EXPECT_EQ(status.code, c.code) << xlsStatusText(status.code);
    EXPECT_EQ(status.offset, c.at);
    EXPECT_EQ(status.reserved, 0u);
    EXPECT_EQ(extended.log, c.log);
    EXPECT_EQ(extended.heap.live, 0);
  }
}

TEST(Open, AcceptedSheets) {
  const Workbook biff5 = workbook(Biff::v5, plainSheet());
  const Workbook biff8 = workbook(Biff::v8, plainSheet());
  const Workbook macro = workbook(Biff::v5, plainSheet(), Substream::macro);
  const Workbook bare = workbook(Biff::v8, {});
  BiffBuilder bundle;
  bundle.bof(Biff::v4, Substream::workspace).eof();
  const uint32_t bundleOffset = bundle.offset();
  bundle.record(rec::BUNDLEHEADER, Bytes{}.u32(0).u8(6).str("Sheet1"));
  bundle.bof(Biff::v4).raw(plainSheet());
  const auto prologueOnly = singleSheet(Biff::v2, records({{rec::DEFCOLWIDTH, Bytes{}.u16(10)},
                                                           {rec::WINDOW2_2, Bytes{}.fill(14)},
                                                           {rec::STANDARDWIDTH, Bytes{}.u16(2048)},
                                                           {rec::BOOLERR2, Bytes{}.fill(9)},
                                                           {rec::EOF_, Bytes{}}}));

  // A chart embedded before the sheet's first cell, with a substream nested in it and a record
  // whose type the prologue reads (DEFCOLWIDTH): none of it is the sheet's.
  BiffBuilder chartFirst;
  chartFirst.record(rec::DIMENSIONS, Bytes{}.u32(0).u32(1).u16(0).u16(1).u16(0));
  chartFirst.bof(Biff::v8, Substream::chart).record(rec::DEFCOLWIDTH, Bytes{}.u16(20));
  chartFirst.bof(Biff::v8, Substream::chart).eof().record(0x100A, Bytes{}).eof();
  chartFirst.record(rec::DEFCOLWIDTH, Bytes{}.u16(10)).raw(plainSheet());
  const Workbook chart = workbook(Biff::v8, chartFirst.bytes());
  // BIFF5 globals whose sheet's BOF carries the BIFF8 version, as some writers give it: the
  // globals decide.
  BiffBuilder mixed;
  mixed.bof(Biff::v5, Substream::globals).eof();
  const uint32_t mixedOffset = mixed.offset();
  mixed.bof(Biff::v8).raw(plainSheet());

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t offset;
    uint8_t biffVersion;
    bool isBiff8;
    int32_t charsPerInch;
    int32_t defaultColumnWidth;
    uint32_t firstRecord;  // the record the reader stands on
  };
  const std::vector<Case> cases = {
      {"BIFF2", singleSheet(Biff::v2, plainSheet()), 0, 0, false, 12, 960, 0x03},
      {"BIFF3", singleSheet(Biff::v3, plainSheet()), 0, 2, false, 12, 960, 0x03},
      {"BIFF4", singleSheet(Biff::v4, plainSheet()), 0, 4, false, 12, 960, 0x03},
      {"BIFF4 bundle", bundle.bytes(), bundleOffset, 4, false, 12, 960, 0x03},
      {"BIFF5 workbook", biff5.bytes, biff5.sheetOffset, 8, false, 12, 960, 0x03},
      {"BIFF8 workbook", biff8.bytes, biff8.sheetOffset, 8, true, 12, 960, 0x03},
      {"macro sheet", macro.bytes, macro.sheetOffset, 8, false, 6, 1920, 0x03},
      {"data ends after the BOF", bare.bytes, bare.sheetOffset, 8, true, 12, 960, 0x0A},
      {"window and width records skipped", prologueOnly, 0, 0, false, 12, 1200, 0x05},
      {"embedded chart before the first cell", chart.bytes, chart.sheetOffset, 8, true, 12, 1200,
       0x03},
      {"bare BIFF5 worksheet", singleSheet(Biff::v5, plainSheet()), 0, 8, false, 12, 960, 0x03},
      {"bare BIFF8 worksheet", singleSheet(Biff::v8, plainSheet()), 0, 8, true, 12, 960, 0x03},
      {"BIFF5 globals, BIFF8 sheet BOF", mixed.bytes(), mixedOffset, 8, false, 12, 960, 0x03},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host(c.bytes);
    XlsContext* ctx = host.open(c.offset);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->biffVersion, c.biffVersion);
    EXPECT_EQ(ctx->isBiff8, c.isBiff8);
    EXPECT_EQ(ctx->charsPerInch, c.charsPerInch);
    EXPECT_EQ(ctx->defaultRowHeight, 255);
    EXPECT_EQ(ctx->recordType, c.firstRecord);
    EXPECT_EQ(ctx->defaultColumnWidth, c.defaultColumnWidth);
    EXPECT_EQ(xlsTheEnd(ctx), 0);
    EXPECT_EQ(host.finishCalls, 1);
    EXPECT_EQ(host.heap.live, 0);
  }
}

TEST(Open, DefaultsAndLocaleTexts) {
  TestHost host(singleSheet(Biff::v4, plainSheet()));
  XlsContext* ctx = host.open();
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->currencySymbol, '$');
  EXPECT_EQ(ctx->thousandsSeparator, ',');
  EXPECT_EQ(ctx->decimalSeparator, '.');
  EXPECT_STREQ(ctx->amText, "AM");
  EXPECT_STREQ(ctx->pmText, "PM");
  EXPECT_STREQ(ctx->shortMonthNames[0], "");
  EXPECT_STREQ(ctx->longMonthNames[0], "");
  EXPECT_STREQ(ctx->shortMonthNames[1], "Jan");
  EXPECT_STREQ(ctx->shortMonthNames[12], "Dec");
  EXPECT_STREQ(ctx->longMonthNames[9], "September");
  EXPECT_STREQ(ctx->longMonthNames[12], "December");
  EXPECT_FALSE(ctx->hostBigEndian);
  EXPECT_EQ(ctx->textAllocContext, host.textContext());
  EXPECT_EQ(ctx->nextCustomCode, 164);
  EXPECT_EQ(ctx->sectionColour, -1);
  EXPECT_EQ(ctx->pageScale, 100);
  EXPECT_EQ(ctx->leftMargin, 576);
  EXPECT_EQ(ctx->topMargin, 480);
  EXPECT_EQ(ctx->defaultShading.percent, 100);
  EXPECT_EQ(ctx->defaultShading.backColour, 0xFFFFFF);
  EXPECT_EQ(ctx->columnWidths[255], -1);
  EXPECT_EQ(ctx->columnColours[0], -1);
  // 26 locale blocks and the context.
  EXPECT_EQ(host.heap.live, 27);
  xlsTheEnd(ctx);
  EXPECT_EQ(host.heap.live, 0);
}

// A host that hands out a few bytes per read (a pipe) gives the same sheet as one that fills
// every request.
TEST(Open, ShortReadsGiveTheSameSheet) {
  const Workbook w = workbook(Biff::v8, plainSheet());
  TestHost whole(w.bytes);
  const SheetRun expected = whole.run(w.sheetOffset);
  ASSERT_TRUE(expected.opened);
  for (uint32_t chunk : {1u, 3u, 7u}) {
    SCOPED_TRACE(chunk);
    TestHost piecemeal(w.bytes, {.readChunk = chunk});
    const SheetRun got = piecemeal.run(w.sheetOffset);
    ASSERT_TRUE(got.opened);
    ASSERT_EQ(got.records.size(), expected.records.size());
    for (size_t i = 0; i < got.records.size(); ++i) {
      const Rec& a = got.records[i];
      const Rec& b = expected.records[i];
      EXPECT_EQ(a.kind, b.kind);
      EXPECT_EQ(a.text, b.text);
      if (a.kind == kindCell) {
        EXPECT_EQ(a.p.cell.row, b.p.cell.row);
        EXPECT_EQ(a.p.cell.column, b.p.cell.column);
      } else if (a.kind != kindObject) {
        EXPECT_EQ(std::memcmp(&a.p, &b.p, sizeof a.p), 0);
      }
    }
    EXPECT_EQ(piecemeal.heap.live, 0);
  }
}

TEST(Open, EveryAllocationFailureIsACleanRefusal) {
  const Workbook w = workbook(Biff::v8, plainSheet());
  for (bool fromThenOn : {false, true}) {
    long n = 1;
    for (;; ++n) {
      SCOPED_TRACE(n);
      TestHost host(w.bytes, {.failAllocation = n, .failFromThenOn = fromThenOn});
      XlsContext* ctx = host.open(w.sheetOffset);
      const bool injected = host.heap.injected;
      if (ctx != nullptr) xlsTheEnd(ctx);
      EXPECT_EQ(host.heap.live, 0);
      EXPECT_EQ(host.heap.badFrees, 0);
      EXPECT_LE(host.finishCalls, 1);
      if (!injected) break;
      EXPECT_EQ(ctx, nullptr);
    }
    // The context and the 26 locale blocks at least.
    EXPECT_GT(n, 27);
  }
}

TEST(ByteOrder, ProbeOfTheHostDouble) {
  const uint8_t little[8] = {0x06, 0x81, 0x95, 0x43, 0x8B, 0xD4, 0x5E, 0x40};
  const uint8_t big[8] = {0x40, 0x5E, 0xD4, 0x8B, 0x43, 0x95, 0x81, 0x06};
  const uint8_t neither[8] = {0x40, 0x5E, 0xD4, 0x8B, 0x8B, 0xD4, 0x5E, 0x40};
  bool bigEndian = true;
  EXPECT_TRUE(xlsProbeByteOrder(little, &bigEndian));
  EXPECT_FALSE(bigEndian);
  EXPECT_TRUE(xlsProbeByteOrder(big, &bigEndian));
  EXPECT_TRUE(bigEndian);
  EXPECT_FALSE(xlsProbeByteOrder(neither, &bigEndian));
}

TEST(Teardown, NullContext) { EXPECT_EQ(xlsTheEnd(nullptr), -1); }

TEST(Teardown, PictInfoIsAllZeros) {
  TestHost host(singleSheet(Biff::v3, plainSheet()));
  XlsContext* ctx = host.open();
  ASSERT_NE(ctx, nullptr);
  XlsPictInfo info;
  std::memset(&info, 0x5A, sizeof info);
  xlsGetPictInfo(ctx, &info);
  EXPECT_EQ(info.reserved, 0x5A5A5A5A);
  for (int32_t v : {info.leftColumn, info.topRow, info.rightColumn, info.bottomRow, info.leftOffset,
                    info.topOffset, info.rightOffset, info.bottomOffset})
    EXPECT_EQ(v, 0);
  xlsTheEnd(ctx);
}

// BIFF5 and BIFF8 keep the date system and the code page in the globals substream.
TEST(Open, GlobalsDateSystemAndCodePage) {
  for (Biff version : {Biff::v5, Biff::v8}) {
    BiffBuilder b;
    b.bof(version, Substream::globals);
    b.record(0x0042, Bytes{}.u16(1200));      // CODEPAGE
    b.record(rec::DATEMODE, Bytes{}.u16(1));  // 1904
    b.eof();
    const uint32_t sheetOffset = b.offset();
    b.bof(version, Substream::worksheet).raw(plainSheet());
    TestHost host(b.bytes());
    XlsContext* ctx = host.open(sheetOffset);
    ASSERT_NE(ctx, nullptr);
    EXPECT_TRUE(ctx->date1904);
    EXPECT_EQ(ctx->codePage, 1200);
    xlsTheEnd(ctx);
  }
}
