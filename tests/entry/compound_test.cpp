// Opening a workbook stream inside a compound document through the compound-file module.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "biff_builder.h"
#include "cfb_builder.h"
#include "entry/context.h"
#include "test_host.h"

using namespace xlstest;

namespace {

using Log = std::vector<std::string>;

// The calls made before any stream is looked up. RefusedDocuments expects them even when the
// storage fails to open, since openStorage is logged as an attempt.
const Log kOpening = {"prepare", "finish", "loadModule marlstor.dll",
                      "findModuleEntry GetOLEInterface", "openStorage"};

Log concat(const Log& a, const Log& b) {
  Log out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

struct Workbook {
  std::vector<uint8_t> bytes;
  // Counted from the start of the workbook stream, not of the compound file around it; it is the
  // value passed on to seekStream.
  uint32_t sheetOffset = 0;
};

// Globals with a font and a shared string, then a sheet with one window record.
Workbook workbookStream(Biff version, size_t padTo = 0) {
  BiffBuilder b;
  b.bof(version, Substream::globals);
  // Only BIFF8 globals get these two records, so the sheet starts at a different offset in a BIFF5
  // stream. Tests with both versions must use the offset that belongs to the stream they expect to
  // be opened.
  if (version == Biff::v8) {
    b.record(
        rec::FONT2,
        Bytes{}.u16(200).u16(0).u16(0x7FFF).u16(400).u16(0).u8(0).u8(0).u8(0).u8(0).u8(5).u8(0).str(
            "Arial"));
    b.record(rec::SST, Bytes{}.u32(1).u32(1).u16(3).u8(0).str("abc"));
  }
  b.eof();
  Workbook w;
  w.sheetOffset = b.offset();
  b.bof(version).record(rec::MSODRAWING, Bytes{}).record(rec::WINDOW2, Bytes{}.u16(0x06B6).u32(0));
  b.eof();
  w.bytes = b.bytes();
  // Past the mini-stream cutoff the stream lives in regular sectors.
  if (padTo > w.bytes.size()) w.bytes.resize(padTo, 0);
  return w;
}

// The host calls, without the compound-file module's own reads of the container.
Log calls(const TestHost& host) {
  Log out;
  // The space in the prefix matters: it drops the host's own "seek " entries but keeps
  // "seekStream", which the expected logs contain.
  for (const std::string& call : host.log)
    if (call.rfind("seek ", 0) != 0) out.push_back(call);
  return out;
}

}  // namespace

TEST(Compound, CallOrder) {
  const Workbook w = workbookStream(Biff::v8);
  TestHost host(CfbBuilder{}.stream("Workbook", w.bytes).bytes());
  XlsContext* ctx = host.open(w.sheetOffset);
  ASSERT_NE(ctx, nullptr);
  EXPECT_TRUE(ctx->isBiff8);
  // "Book" is tried first and is not in this document, so the open falls back to "Workbook" before
  // it seeks to the sheet.
  const Log opened = concat(kOpening, {"openStream Book", "openStream Workbook",
                                       "seekStream " + std::to_string(w.sheetOffset)});
  EXPECT_EQ(calls(host), opened);
  EXPECT_EQ(xlsTheEnd(ctx), 0);
  // Release runs in the reverse order of opening: the stream, then the storage, then the module
  // that provides both.
  EXPECT_EQ(calls(host), concat(opened, {"closeStream Workbook", "closeStorage", "unloadModule"}));
  // The one finish call is the one made while opening; ending the context must not add a second.
  EXPECT_EQ(host.finishCalls, 1);
  EXPECT_EQ(host.heap.live, 0);
}

TEST(Compound, BookIsPreferred) {
  const Workbook book = workbookStream(Biff::v5);
  const Workbook workbook = workbookStream(Biff::v8);
  // "Workbook" is added first, so the choice of "Book" cannot come from the order of the streams
  // in the file.
  TestHost host(CfbBuilder{}.stream("Workbook", workbook.bytes).stream("Book", book.bytes).bytes());
  XlsContext* ctx = host.open(book.sheetOffset);
  ASSERT_NE(ctx, nullptr);
  EXPECT_FALSE(ctx->isBiff8);
  xlsTheEnd(ctx);
  EXPECT_EQ(calls(host),
            concat(kOpening, {"openStream Book", "seekStream " + std::to_string(book.sheetOffset),
                              "closeStream Book", "closeStorage", "unloadModule"}));
  EXPECT_EQ(host.heap.live, 0);
}

// The workbook stream read through the module, from the mini stream or from regular sectors, with
// any read size.
TEST(Compound, ProcessesTheSheet) {
  // 5000 is above the 4096-byte mini-stream cutoff, while the unpadded stream stays below it, so
  // both ways of storing a stream are read.
  for (size_t padTo : {0u, 5000u})
    for (uint32_t chunk : {0u, 5u}) {
      SCOPED_TRACE(testing::Message() << "stream of " << padTo << " bytes, reads of " << chunk);
      const Workbook w = workbookStream(Biff::v8, padTo);
      const auto file = CfbBuilder{}.stream("Workbook", w.bytes).bytes();
      TestHost host(file, {.readChunk = chunk});
      const SheetRun run = host.run(w.sheetOffset);
      ASSERT_TRUE(run.opened);
      // The sheet sets no column width, so no width runs come between the page setup and the
      // header.
      ASSERT_EQ(run.records.size(), 3u);
      EXPECT_EQ(run.records[0].kind, kindDocument);
      EXPECT_EQ(run.records[1].kind, kindPageSetup);
      EXPECT_EQ(run.records[2].kind, kindWindow);
      EXPECT_EQ(host.heap.live, 0);
    }
}

TEST(Compound, RefusedDocuments) {
  const Workbook w = workbookStream(Biff::v8);
  auto brokenHeader = CfbBuilder{}.stream("Workbook", w.bytes).bytes();
  // Shorter than the 512-byte compound header but with its signature intact, so the file is still
  // handed to the module, which then fails to open it.
  brokenHeader.resize(100);
  const auto book = CfbBuilder{}.stream("Book", w.bytes).bytes();
  const uint32_t sheet = w.sheetOffset;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t offset;
    Log log;             // after the opening calls
    XlsStatusCode code;  // the reason xlsOpen gives
    // The offset reported in the status. It is 0 except when the requested sheet offset lies past
    // the end, where it repeats that offset.
    uint64_t at;
  };
  // Each log shows how far the open got, and only what was opened is closed: without a storage
  // there is just the unload, and without a stream no closeStream. Streams that are empty or
  // shorter than the probe are refused before any seek, while 64 bytes of 0x41 get as far as the
  // seek. The offset at the globals does point to a BOF, but not to a sheet's.
  const std::vector<Case> cases = {
      {"storage does not open", brokenHeader, sheet, {"unloadModule"}, xlsStatusCompoundDamaged, 0},
      {"neither stream",
       CfbBuilder{}.stream("Sheet", w.bytes).bytes(),
       sheet,
       {"openStream Book", "openStream Workbook", "closeStorage", "unloadModule"},
       xlsStatusNoWorkbookStream,
       0},
      {"an encrypted XML workbook",
       CfbBuilder{}.stream("EncryptionInfo", w.bytes).stream("EncryptedPackage", w.bytes).bytes(),
       sheet,
       {"openStream Book", "openStream Workbook", "closeStorage", "unloadModule"},
       xlsStatusEncryptedPackage,
       0},
      {"stream shorter than the probe",
       CfbBuilder{}.stream("Book", std::vector<uint8_t>{0x09, 0x08, 0x10}).bytes(),
       sheet,
       {"openStream Book", "closeStream Book", "closeStorage", "unloadModule"},
       xlsStatusStreamNotAWorkbook,
       0},
      {"an empty stream",
       CfbBuilder{}.stream("Book", std::vector<uint8_t>{}).bytes(),
       sheet,
       {"openStream Book", "closeStream Book", "closeStorage", "unloadModule"},
       xlsStatusEmptyStream,
       0},
      {"a stream that is no workbook",
       CfbBuilder{}.stream("Book", std::vector<uint8_t>(64, 0x41)).bytes(),
       0,
       {"openStream Book", "seekStream 0", "closeStream Book", "closeStorage", "unloadModule"},
       xlsStatusStreamNotAWorkbook,
       0},
      {"sheet offset past the stream",
       book,
       70000,
       {"openStream Book", "seekStream 70000", "closeStream Book", "closeStorage", "unloadModule"},
       xlsStatusOffsetPastEnd,
       70000},
      {"sheet offset at the globals",
       book,
       0,
       {"openStream Book", "seekStream 0", "closeStream Book", "closeStorage", "unloadModule"},
       xlsStatusGlobalsNotASheet,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host(c.bytes);
    EXPECT_EQ(host.open(c.offset), nullptr);
    EXPECT_EQ(calls(host), concat(kOpening, c.log));
    EXPECT_EQ(host.finishCalls, 1);
    EXPECT_EQ(host.heap.live, 0);
    // A second, fresh host is used for the call that reports a status. Its log is not compared,
    // because that call looks for "Workbook" before "Book" by default.
    TestHost extended(c.bytes);
    XlsStatus status{};
    EXPECT_EQ(extended.openWith(c.offset, nullptr, &status), nullptr);
    EXPECT_EQ(status.code, c.code) << xlsStatusText(status.code);
    EXPECT_EQ(status.offset, c.at);
    EXPECT_EQ(extended.finishCalls, 1);
    EXPECT_EQ(extended.heap.live, 0);
  }
}

// The module may get past a failed allocation of its own (a failed lookup of "Book" leads to
// "Workbook"), so an open may succeed; either way nothing is left behind.
TEST(Compound, EveryAllocationFailureLeavesNothingBehind) {
  const Workbook w = workbookStream(Biff::v8);
  const auto file = CfbBuilder{}.stream("Workbook", w.bytes).bytes();
  // Run n makes the n-th allocation fail. The loop ends with the first n that the open does not
  // reach, so each allocation made while opening gets its turn.
  for (long n = 1;; ++n) {
    SCOPED_TRACE(n);
    TestHost host(file, {.failAllocation = n});
    XlsContext* ctx = host.open(w.sheetOffset);
    // Read before xlsTheEnd, so only a failure that struck during the open keeps the loop going.
    const bool injected = host.heap.injected;
    if (ctx != nullptr) xlsTheEnd(ctx);
    EXPECT_EQ(host.heap.live, 0);
    EXPECT_EQ(host.heap.badFrees, 0);
    // At most one rather than exactly one, because an open stopped early may not have reached the
    // finish call.
    EXPECT_LE(host.finishCalls, 1);
    if (!injected) break;
  }
}

// The extended call reads the BIFF8 "Workbook" of a document that holds both streams, unless the
// options ask for the four-entry order.
TEST(Compound, ExtendedCallPrefersWorkbook) {
  const Workbook book = workbookStream(Biff::v5);
  const Workbook workbook = workbookStream(Biff::v8);
  const auto file =
      CfbBuilder{}.stream("Book", book.bytes).stream("Workbook", workbook.bytes).bytes();
  const XlsOptions bookFirst{sizeof(XlsOptions), xlsOptionBookStreamFirst, nullptr, nullptr};
  struct Case {
    const XlsOptions* options;
    // The two streams have globals of different length, so each case needs the sheet offset of the
    // stream it expects to be read.
    uint32_t offset;
    bool isBiff8;
    const char* opened;
  };
  for (const Case& c : {Case{nullptr, workbook.sheetOffset, true, "Workbook"},
                        Case{&bookFirst, book.sheetOffset, false, "Book"}}) {
    SCOPED_TRACE(c.opened);
    TestHost host(file);
    XlsStatus status{};
    XlsContext* ctx = host.openWith(c.offset, c.options, &status);
    ASSERT_NE(ctx, nullptr) << xlsStatusText(status.code);
    EXPECT_EQ(ctx->isBiff8, c.isBiff8);
    xlsTheEnd(ctx);
    const Log log = calls(host);
    // The first call after the opening ones is the preferred stream itself, which shows that the
    // other name was not tried before it.
    EXPECT_EQ(log[kOpening.size()], std::string("openStream ") + c.opened);
    // Third from the end, because closeStorage and unloadModule follow it.
    EXPECT_EQ(log[log.size() - 3], std::string("closeStream ") + c.opened);
    EXPECT_EQ(host.heap.live, 0);
  }
}
