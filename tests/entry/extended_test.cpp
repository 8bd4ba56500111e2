// The extended opening call: its options, its arguments, its status texts, and the same records
// as xlsInit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "biff_builder.h"
#include "entry/context.h"
#include "test_host.h"

using namespace xlstest;

namespace {

// A BIFF8 workbook: a font, a custom format, cell formats, shared strings, and a sheet of cells.
std::vector<uint8_t> workbook(uint32_t* sheetOffset) {
  auto build = [](uint32_t sheetAt) {
    BiffBuilder b;
    b.bof(Biff::v8, Substream::globals);
    b.record(
        rec::FONT2,
        Bytes{}.u16(200).u16(0).u16(0x7FFF).u16(700).u16(0).u8(0).u8(0).u8(0).u8(0).u8(5).u8(0).str(
            "Arial"));
    b.record(rec::FORMAT, body8::format(164, "0.000;[Red]-0.0"));
    for (uint16_t format : {0, 0, 164}) b.record(rec::XF, body8::xf(format));
    b.record(rec::BOUNDSHEET, Bytes{}.u32(sheetAt).u8(0).u8(0).u8(2).u8(0).str("S1"));
    b.record(rec::SST, Bytes{}.u32(2).u32(2).u16(3).u8(0).str("abc").u16(2).u8(0).str("de"));
    b.eof();
    return b;
  };
  *sheetOffset = build(0).offset();
  BiffBuilder b = build(*sheetOffset);
  b.bof(Biff::v8);
  b.record(rec::NUMBER, body8::number(0, 0, 2, -1.25));
  b.record(rec::LABELSST, body8::labelSst(0, 1, 1, 1));
  b.record(rec::NUMBER, body8::number(1, 0, 1, 0.5));
  b.eof();
  return b.bytes();
}

int32_t decodeNothing(void*, uint32_t, const uint8_t*, uint32_t, char*, uint32_t) { return -1; }

}  // namespace

// A caller's options are read up to their size, whole fields only; unknown flags are refused.
TEST(Extended, OptionsAreReadUpToTheirSize) {
  uint32_t sheetOffset = 0;
  const auto file = workbook(&sheetOffset);
  int decodeContext = 0;
  constexpr auto kDecoderEnd = uint32_t(offsetof(XlsOptions, decodeCodePage) + sizeof(void*));
  struct Case {
    const char* name;
    uint32_t size;
    uint32_t flags;
    XlsStatusCode code;
    bool decoderRead;
  };
  const Case cases[] = {
      {"no size", 0, 0, xlsStatusBadArgument, false},
      {"size without the flags", 7, 0, xlsStatusBadArgument, false},
      {"size and flags only (an older caller)", 8, 0, xlsStatusOk, false},
      {"half a decoder pointer", kDecoderEnd - 1, 0, xlsStatusOk, false},
      {"the whole struct", sizeof(XlsOptions), 0, xlsStatusOk, true},
      {"a newer, larger struct", sizeof(XlsOptions) + 64, 0, xlsStatusOk, true},
      {"a supported flag", sizeof(XlsOptions), xlsOptionBookStreamFirst, xlsStatusOk, true},
      {"a flag no build knows", sizeof(XlsOptions), 0x40000000, xlsStatusUnsupportedOption, false},
      {"unknown bits beside a known one", 8, xlsOptionBookStreamFirst | 0x100,
       xlsStatusUnsupportedOption, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The caller's struct, followed by bytes that are not its own.
    struct {
      XlsOptions options;
      unsigned char beyond[64];
    } given;
    given.options = {c.size, c.flags, decodeNothing, &decodeContext};
    std::fill(std::begin(given.beyond), std::end(given.beyond), 0xFF);
    TestHost host(file);
    XlsStatus status{-1, 0, 0};
    XlsContext* ctx = host.openWith(sheetOffset, &given.options, &status);
    EXPECT_EQ(status.code, c.code) << xlsStatusText(status.code);
    EXPECT_EQ(ctx != nullptr, c.code == xlsStatusOk);
    if (ctx != nullptr) {
      // Set before the opening scans, for the code that reads them.
      EXPECT_EQ(ctx->optionFlags, c.flags);
      EXPECT_EQ(ctx->decodeCodePage, c.decoderRead ? decodeNothing : nullptr);
      EXPECT_EQ(ctx->decodeContext, c.decoderRead ? &decodeContext : nullptr);
      xlsTheEnd(ctx);
    }
    EXPECT_EQ(host.heap.live, 0);
  }
}

TEST(Extended, MissingArgumentsAreRefusedBeforeAnyCall) {
  uint32_t sheetOffset = 0;
  TestHost host(workbook(&sheetOffset));
  XlsStatus status{};
  EXPECT_EQ(
      xlsOpen(nullptr, sheetOffset, nullptr, &host.services(), host.textAlloc, nullptr, &status),
      nullptr);
  EXPECT_EQ(status.code, xlsStatusBadArgument);
  status = {};
  EXPECT_EQ(xlsOpen(host.stream(), sheetOffset, nullptr, nullptr, host.textAlloc, nullptr, &status),
            nullptr);
  EXPECT_EQ(status.code, xlsStatusBadArgument);
  status = {};
  EXPECT_EQ(
      xlsOpen(host.stream(), sheetOffset, nullptr, &host.services(), nullptr, nullptr, &status),
      nullptr);
  EXPECT_EQ(status.code, xlsStatusBadArgument);
  EXPECT_TRUE(host.log.empty());
  EXPECT_EQ(host.heap.calls, 0);
}

TEST(Extended, EveryStatusHasItsOwnText) {
  std::set<std::string> texts;
  for (int32_t code = 0; code < xlsStatusCount; ++code) {
    SCOPED_TRACE(code);
    const std::string text = xlsStatusText(code);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_TRUE(texts.insert(text).second) << text;
  }
  EXPECT_STREQ(xlsStatusText(xlsStatusCount), "unknown status");
  EXPECT_STREQ(xlsStatusText(-1), "unknown status");
  EXPECT_STREQ(xlsStatusText(xlsStatusEncryptedRc4),
               "the workbook is encrypted (password-protected, RC4); it cannot be read");
}

// Without options the extended call gives the records xlsInit gives, and reports success.
TEST(Extended, SameRecordsAsXlsInit) {
  uint32_t sheetOffset = 0;
  const auto file = workbook(&sheetOffset);
  for (uint32_t chunk : {0u, 3u}) {
    SCOPED_TRACE(chunk);
    TestHost four(file, {.readChunk = chunk});
    const SheetRun expected = four.run(sheetOffset);
    ASSERT_TRUE(expected.opened);
    ASSERT_EQ(expected.cells().size(), 3u);
    TestHost extended(file, {.readChunk = chunk});
    XlsStatus status{-1, 5, 5};
    const SheetRun got = extended.runWith(sheetOffset, nullptr, &status);
    EXPECT_EQ(status.code, xlsStatusOk);
    EXPECT_EQ(status.offset, 0u);
    ASSERT_EQ(got.records.size(), expected.records.size());
    for (size_t i = 0; i < got.records.size(); ++i) {
      SCOPED_TRACE(i);
      const Rec& a = got.records[i];
      const Rec& b = expected.records[i];
      EXPECT_EQ(a.kind, b.kind);
      EXPECT_EQ(a.text, b.text);
      XlsOutPayload pa = a.p, pb = b.p;
      if (a.kind == kindCell) pa.cell.text = pb.cell.text = nullptr;
      EXPECT_EQ(std::memcmp(&pa, &pb, sizeof pa), 0);
    }
    EXPECT_EQ(extended.log, four.log);
    EXPECT_EQ(extended.heap.live, 0);
  }
}
