// The sheet list: BOUNDSHEET records of BIFF5 and BIFF8 globals, BIFF4 workbook bundles and
// single-sheet files, bare or in a compound document; names in UTF-8; refusals; the repair of
// offsets that miss their sheet.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "biff_builder.h"
#include "cfb_builder.h"
#include "test_host.h"

using namespace xlstest;

namespace {

struct Listed {
  uint32_t index = 0;
  std::string name;
  int32_t type = 0;
  int32_t generation = 0;
  int32_t visibility = 0;
  uint32_t offset = 0;
  uint32_t flags = 0;
  bool operator==(const Listed&) const = default;
};

void PrintTo(const Listed& s, std::ostream* os) {
  *os << "{" << s.index << " \"" << s.name << "\" type " << s.type << " BIFF" << s.generation
      << " visibility " << s.visibility << " at " << s.offset << " flags " << s.flags << "}";
}

struct Listing {
  int32_t count = 0;
  XlsStatus status{};
  std::vector<Listed> sheets;
  long live = 0;
};

int32_t collect(void* context, const XlsSheetInfo* s) {
  auto& out = *static_cast<std::vector<Listed>*>(context);
  EXPECT_EQ(s->size, sizeof(XlsSheetInfo));
  EXPECT_EQ(s->name[s->nameLength], '\0');
  out.push_back({s->index, std::string(s->name, s->nameLength), s->type, s->generation,
                 s->visibility, s->offset, s->flags});
  return 0;
}

Listing list(const std::vector<uint8_t>& bytes, const XlsOptions* options = nullptr,
             TestHostOptions hostOptions = {}) {
  TestHost host(bytes, hostOptions);
  Listing out;
  host.position = 0;
  out.count =
      xlsListSheets(host.stream(), &host.services(), options, collect, &out.sheets, &out.status);
  out.live = host.heap.live;
  return out;
}

// A sheet of a built workbook: its name as the BOUNDSHEET stores it, its type byte and
// visibility, its BOF substream type, and how far the listed offset misses its BOF.
struct SheetSpec {
  Bytes name;  // BIFF8: length, option byte, characters; BIFF5: length, characters
  uint8_t listType = 0;
  uint8_t visibility = 0;
  Substream bof = Substream::worksheet;
  int32_t offsetError = 0;
  bool embeddedChart = false;  // a chart substream inside the sheet
  bool hasEof = true;
};

Bytes name8(std::string_view s) { return Bytes{}.u8(uint8_t(s.size())).u8(0).str(s); }
Bytes name16(std::u16string_view s) {
  Bytes b;
  b.u8(uint8_t(s.size())).u8(1);
  for (char16_t c : s) b.u16(c);
  return b;
}
Bytes name5(std::string_view s) { return Bytes{}.u8(uint8_t(s.size())).str(s); }

// Globals (a CODEPAGE when given, the BOUNDSHEETs), then each sheet: BOF, a cell, EOF.
std::vector<uint8_t> workbook(Biff version, const std::vector<SheetSpec>& sheets,
                              uint16_t codePage = 0, std::vector<uint32_t>* offsets = nullptr) {
  auto build = [&](const std::vector<uint32_t>& at) {
    BiffBuilder b;
    b.bof(version, Substream::globals);
    if (codePage != 0) b.record(0x0042, Bytes{}.u16(codePage));
    for (size_t i = 0; i < sheets.size(); ++i) {
      const SheetSpec& s = sheets[i];
      const uint32_t listed = at.empty() ? 0 : uint32_t(int64_t(at[i]) + s.offsetError);
      b.record(rec::BOUNDSHEET, Bytes{}.u32(listed).u8(s.visibility).u8(s.listType).raw(s.name.v));
    }
    b.eof();
    std::vector<uint32_t> starts;
    for (const SheetSpec& s : sheets) {
      starts.push_back(b.offset());
      b.bof(version, s.bof);
      b.record(rec::NUMBER, Bytes{}.u16(0).u16(0).u16(15).f64(2.5));
      if (s.embeddedChart) b.bof(version, Substream::chart).record(0x100A, Bytes{}.fill(4)).eof();
      if (s.hasEof) b.eof();
    }
    return std::make_pair(b.bytes(), starts);
  };
  const auto starts = build({}).second;
  if (offsets != nullptr) *offsets = starts;
  return build(starts).first;
}

constexpr uint32_t kMadeUp = xlsSheetNameMadeUp;
constexpr uint32_t kRepaired = xlsSheetRepaired;

}  // namespace

TEST(SheetList, Biff8Names) {
  std::vector<uint32_t> at;
  const auto file =
      workbook(Biff::v8,
               {{name8("Caf\xE9"), 0, 0},
                {name16(u"\u041B\u0438\u0441\u0442 \U0001D11E"), 2, 1, Substream::chart},
                {name16(u"x\xD800y"), 1, 2, Substream::macro},
                {name8(""), 0, 0},
                {Bytes{}.u8(40).u8(0).str("cut"), 6, 0, Substream::vbModule}},
               0, &at);
  const Listing got = list(file);
  ASSERT_EQ(got.count, 5) << xlsStatusText(got.status.code);
  EXPECT_EQ(got.status.code, xlsStatusOk);
  const std::vector<Listed> want = {
      {1, "Caf\xC3\xA9", xlsSheetWorksheet, 8, xlsSheetVisible, at[0], 0},
      {2, "\xD0\x9B\xD0\xB8\xD1\x81\xD1\x82 \xF0\x9D\x84\x9E", xlsSheetChart, 8, xlsSheetHidden,
       at[1], 0},
      {3, "x\xEF\xBF\xBDy", xlsSheetMacroSheet, 8, xlsSheetVeryHidden, at[2], 0},
      {4, "Sheet4", xlsSheetWorksheet, 8, xlsSheetVisible, at[3], kMadeUp},
      {5, "cut", xlsSheetModule, 8, xlsSheetVisible, at[4], 0},
  };
  EXPECT_EQ(got.sheets, want);
  EXPECT_EQ(got.live, 0);
}

TEST(SheetList, Biff5NamesInTheirCodePage) {
  const XlsOptions converter{sizeof(XlsOptions), 0, iconvCodePageDecoder, nullptr};
  struct Case {
    uint16_t codePage;
    Bytes name;
    const char* shown;
    const XlsOptions* options = nullptr;
  };
  const Case kCases[] = {
      {0, name5("\x80uros"), "\xE2\x82\xACuros"},  // no CODEPAGE: 1252
      {1252, name5("\x80uros"), "\xE2\x82\xACuros"},
      {1251, name5("\xCB\xE8\xF1\xF2 1"), "\xD0\x9B\xD0\xB8\xD1\x81\xD1\x82 1"},
      {1250,
       name5("\x8A"
             "al\xE8"),
       "\xC5\xA0"
       "al\xC4\x8D"},
      {10000, name5("\x8E"), "\xC3\xA9"},
      // Code page 1200: a name outside ASCII is UTF-16LE behind a byte count; an odd count is
      // never UTF-16 (its 8-bit characters read as 1252).
      {1200, Bytes{}.u8(4).u16(0x0416).u16(0x0436), "\xD0\x96\xD0\xB6"},
      {1200, name5("\x80uros"), "\xE2\x82\xACuros"},
      {1252, Bytes{}.u8(4).u16(0x0416).u16(0x0436), "\x16\x04\x36\x04"},
      // Double-byte code pages: the host's converter, else U+FFFD for each character.
      {932,
       name5("\x83\x56\x81\x5B\x83\x67"
             "A"),
       "\xE3\x82\xB7\xE3\x83\xBC\xE3\x83\x88"
       "A",
       &converter},
      {932,
       name5("\x83\x56"
             "A"),
       "\xEF\xBF\xBD"
       "A"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.codePage << " " << c.shown);
    std::vector<uint32_t> at;
    const auto file = workbook(Biff::v5, {{name5("One"), 0, 0}, {c.name, 0, 0}}, c.codePage, &at);
    const Listing got = list(file, c.options);
    ASSERT_EQ(got.count, 2) << xlsStatusText(got.status.code);
    EXPECT_EQ(got.sheets[0].name, "One");
    EXPECT_EQ(got.sheets[1].name, c.shown);
    EXPECT_EQ(got.sheets[1].generation, 5);
    EXPECT_EQ(got.sheets[1].offset, at[1]);
    EXPECT_EQ(got.live, 0);
  }
}

// A compound document holding both streams lists the one xlsOpen reads with the same options,
// and every worksheet opens at the offset the list gives.
TEST(SheetList, CompoundDocumentsAndTheStreamRead) {
  std::vector<uint32_t> at5, at8;
  const auto book = workbook(Biff::v5, {{name5("Old"), 0, 0}, {name5("Two"), 0, 0}}, 0, &at5);
  const auto wb = workbook(Biff::v8, {{name8("New"), 0, 0}}, 0, &at8);
  const auto both = CfbBuilder{}.stream("Book", book).stream("Workbook", wb).bytes();
  const XlsOptions bookFirst{sizeof(XlsOptions), xlsOptionBookStreamFirst, nullptr, nullptr};
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    const XlsOptions* options;
    std::vector<Listed> want;
  };
  const std::vector<Case> cases = {
      {"Workbook alone",
       CfbBuilder{}.stream("Workbook", wb).bytes(),
       nullptr,
       {{1, "New", xlsSheetWorksheet, 8, 0, at8[0], 0}}},
      {"both: Workbook", both, nullptr, {{1, "New", xlsSheetWorksheet, 8, 0, at8[0], 0}}},
      {"both: Book first",
       both,
       &bookFirst,
       {{1, "Old", xlsSheetWorksheet, 5, 0, at5[0], 0},
        {2, "Two", xlsSheetWorksheet, 5, 0, at5[1], 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Listing got = list(c.file, c.options);
    EXPECT_EQ(got.count, int32_t(c.want.size())) << xlsStatusText(got.status.code);
    EXPECT_EQ(got.sheets, c.want);
    EXPECT_EQ(got.live, 0);
    for (const Listed& s : got.sheets) {
      TestHost host(c.file);
      XlsStatus status{};
      const SheetRun run = host.runWith(s.offset, c.options, &status);
      EXPECT_TRUE(run.opened) << s.name << ": " << xlsStatusText(status.code);
      EXPECT_EQ(run.cells().size(), 1u) << s.name;
    }
  }
}

TEST(SheetList, SingleSheetsAndBundles) {
  BiffBuilder bundle;
  bundle.bof(Biff::v4, Substream::workspace);
  const uint32_t first = bundle.offset();
  bundle.record(rec::BUNDLEHEADER, Bytes{}.u32(0).u8(4).str("Jan\x96"));
  bundle.bof(Biff::v4).record(rec::NUMBER, Bytes{}.fill(14)).bof(Biff::v4, Substream::chart).eof();
  bundle.eof();
  const uint32_t second = bundle.offset();
  bundle.record(rec::BUNDLEHEADER, Bytes{}.u32(0).u8(0));
  bundle.bof(Biff::v4, Substream::chart).eof();
  const uint32_t third = bundle.offset();
  bundle.record(rec::BUNDLEHEADER, Bytes{}.u32(0).u8(3).str("End"));
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    std::vector<Listed> want;
  };
  auto single = [](Biff v, Substream kind) {
    return BiffBuilder{}.bof(v, kind).record(rec::NUMBER, Bytes{}.fill(14)).eof().bytes();
  };
  const std::vector<Case> cases = {
      {"BIFF2",
       single(Biff::v2, Substream::worksheet),
       {{1, "Sheet1", xlsSheetWorksheet, 2, 0, 0, kMadeUp}}},
      {"BIFF3 with another substream type",
       single(Biff::v3, Substream(0x0002)),
       {{1, "Sheet1", xlsSheetWorksheet, 3, 0, 0, kMadeUp}}},
      {"BIFF4 macro sheet",
       single(Biff::v4, Substream::macro),
       {{1, "Sheet1", xlsSheetMacroSheet, 4, 0, 0, kMadeUp}}},
      {"bare BIFF8 worksheet",
       single(Biff::v8, Substream::worksheet),
       {{1, "Sheet1", xlsSheetWorksheet, 8, 0, 0, kMadeUp}}},
      {"BIFF4 bundle",
       bundle.bytes(),
       {{1, "Jan\xE2\x80\x93", xlsSheetWorksheet, 4, 0, first, 0},
        {2, "Sheet2", xlsSheetChart, 4, 0, second, kMadeUp},
        {3, "End", xlsSheetWorksheet, 0, 0, third, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Listing got = list(c.file);
    EXPECT_EQ(got.count, int32_t(c.want.size())) << xlsStatusText(got.status.code);
    EXPECT_EQ(got.sheets, c.want);
    EXPECT_EQ(got.live, 0);
  }
  // The bundle's first sheet opens at its header's offset.
  TestHost host(bundle.bytes());
  EXPECT_EQ(host.run(first).cells().size(), 1u);
}

TEST(SheetList, Refusals) {
  auto encrypted = [](Biff v) {
    BiffBuilder b;
    b.bof(v, Substream::globals).record(rec::FILEPASS, Bytes{}.u16(0).u16(1).u16(2)).eof();
    return b.bytes();
  };
  const auto prologueFilePass = BiffBuilder{}
                                    .bof(Biff::v3)
                                    .record(rec::FILEPASS, Bytes{}.u16(1).u16(2))
                                    .record(rec::NUMBER, Bytes{}.fill(14))
                                    .bytes();
  const XlsOptions tooSmall{4, 0, nullptr, nullptr};
  const XlsOptions unknown{sizeof(XlsOptions), 0x20000000, nullptr, nullptr};
  const auto biff8 = workbook(Biff::v8, {{name8("A"), 0, 0}});
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    const XlsOptions* options;
    XlsStatusCode code;
  };
  const std::vector<Case> cases = {
      {"empty", {}, nullptr, xlsStatusEmptyFile},
      {"a ZIP archive", Bytes{}.str("PK\x03\x04 and more").v, nullptr, xlsStatusZipArchive},
      {"text", Bytes{}.str("<!DOCTYPE html>").v, nullptr, xlsStatusTextFile},
      {"no BOF", Bytes{}.u16(0x0201).u16(6).fill(6).v, nullptr, xlsStatusNotAWorkbook},
      {"a cut BOF", BiffBuilder{}.header(0x0809, 16, Bytes{}.fill(6)).bytes(), nullptr,
       xlsStatusNotAWorkbook},
      {"encrypted BIFF8", encrypted(Biff::v8), nullptr, xlsStatusEncryptedXor},
      {"encrypted BIFF5", encrypted(Biff::v5), nullptr, xlsStatusEncrypted},
      {"FILEPASS in a sheet", prologueFilePass, nullptr, xlsStatusEncryptedXor},
      {"a workspace", BiffBuilder{}.bof(Biff::v5, Substream::workspace).eof().bytes(), nullptr,
       xlsStatusWorkspace},
      {"BIFF3 globals", BiffBuilder{}.bof(Biff::v3, Substream::globals).eof().bytes(), nullptr,
       xlsStatusGlobalsWithoutSheets},
      {"BIFF8 globals without a sheet", workbook(Biff::v8, {}), nullptr, xlsStatusNoSheets},
      {"a bundle without a sheet", BiffBuilder{}.bof(Biff::v4, Substream::workspace).eof().bytes(),
       nullptr, xlsStatusNoSheets},
      {"no workbook stream", CfbBuilder{}.stream("Other", biff8).bytes(), nullptr,
       xlsStatusNoWorkbookStream},
      {"options too small", biff8, &tooSmall, xlsStatusBadArgument},
      {"an unknown option", biff8, &unknown, xlsStatusUnsupportedOption},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Listing got = list(c.file, c.options);
    EXPECT_EQ(got.count, -1);
    EXPECT_EQ(got.status.code, c.code) << xlsStatusText(got.status.code);
    EXPECT_TRUE(got.sheets.empty());
    EXPECT_EQ(got.live, 0);
  }
  TestHost host(biff8);
  XlsStatus status{};
  EXPECT_EQ(xlsListSheets(nullptr, &host.services(), nullptr, collect, nullptr, &status), -1);
  EXPECT_EQ(status.code, xlsStatusBadArgument);
}

TEST(SheetList, VisitorStopsTheList) {
  const auto file =
      workbook(Biff::v8, {{name8("A"), 0, 0}, {name8("B"), 0, 0}, {name8("C"), 0, 0}});
  TestHost host(file);
  int visits = 0;
  auto stopAtSecond = [](void* c, const XlsSheetInfo*) {
    return ++*static_cast<int*>(c) == 2 ? 1 : 0;
  };
  EXPECT_EQ(xlsListSheets(host.stream(), &host.services(), nullptr, stopAtSecond, &visits, nullptr),
            2);
  EXPECT_EQ(visits, 2);
  TestHost counting(file);
  EXPECT_EQ(
      xlsListSheets(counting.stream(), &counting.services(), nullptr, nullptr, nullptr, nullptr),
      3);
  EXPECT_EQ(host.heap.live + counting.heap.live, 0);
}

// Offsets that miss their sheets' BOF records are repaired when the stream holds as many sheets
// as the list, in the list's order; otherwise they stay as they are.
TEST(SheetList, OffsetsThatMissTheirSheet) {
  struct Case {
    const char* name;
    std::vector<SheetSpec> sheets;
    bool repaired;
  };
  const SheetSpec ok{name8("A"), 0, 0};
  const SheetSpec off{name8("B"), 0, 0, Substream::worksheet, 2};
  const SheetSpec before{name8("C"), 0, 0, Substream::worksheet, -3};
  SheetSpec lastWithoutEof = off;
  lastWithoutEof.hasEof = false;
  SheetSpec withChart = off;
  withChart.embeddedChart = true;
  const std::vector<Case> cases = {
      {"two bytes past each sheet", {off, off}, true},
      {"one sheet off among good ones", {ok, before, ok}, true},
      {"the last sheet without its EOF", {ok, lastWithoutEof}, true},
      {"a sheet with an embedded chart", {withChart, off}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> at;
    const auto file = workbook(Biff::v8, c.sheets, 0, &at);
    const Listing got = list(file);
    ASSERT_EQ(got.count, int32_t(c.sheets.size())) << xlsStatusText(got.status.code);
    for (size_t i = 0; i < c.sheets.size(); ++i) {
      SCOPED_TRACE(i);
      const bool wasOff = c.sheets[i].offsetError != 0;
      EXPECT_EQ(got.sheets[i].offset, at[i]);
      EXPECT_EQ(got.sheets[i].generation, 8);
      EXPECT_EQ(got.sheets[i].flags, wasOff ? kRepaired : 0u);
      TestHost host(file);
      EXPECT_EQ(host.runWith(got.sheets[i].offset, nullptr, nullptr).cells().size(), 1u);
    }
  }
}

TEST(SheetList, OffsetsThatMissTheirSheetAndNoRuleToFindThem) {
  const SheetSpec off{name8("B"), 0, 0, Substream::worksheet, 2};
  std::vector<uint32_t> at;
  // One BOUNDSHEET more than the stream holds sheets.
  auto file = workbook(Biff::v8, {off, off}, 0, &at);
  const std::vector<uint8_t> extraListed = [&] {
    std::vector<uint32_t> starts;
    auto three = workbook(Biff::v8, {off, off, off}, 0, &starts);
    three.resize(starts[2]);  // the third sheet is listed but not there
    return three;
  }();
  // One sheet more in the stream than in the list.
  const std::vector<uint8_t> extraSheet = [&] {
    auto two = file;
    const auto more = BiffBuilder{}.bof(Biff::v8).eof().bytes();
    two.insert(two.end(), more.begin(), more.end());
    return two;
  }();
  // The list names the sheets in another order than the stream holds them: the one it places
  // correctly is the stream's second.
  const std::vector<uint8_t> reordered = [&] {
    std::vector<uint32_t> starts;
    auto two = workbook(Biff::v8,
                        {SheetSpec{name8("A"), 0, 0, Substream::worksheet, 0},
                         SheetSpec{name8("B"), 0, 0, Substream::worksheet, 0}},
                        0, &starts);
    // BOUNDSHEET 1 names the second sheet, BOUNDSHEET 2 a position two bytes into the first.
    auto patch = [&two](size_t record, uint32_t value) {
      size_t pos = 0;
      for (size_t seen = 0;; pos += 4 + size_t(two[pos + 2] | two[pos + 3] << 8)) {
        if ((two[pos] | two[pos + 1] << 8) == rec::BOUNDSHEET && seen++ == record) break;
      }
      for (int i = 0; i < 4; ++i) two[pos + 4 + size_t(i)] = uint8_t(value >> (8 * i));
    };
    patch(0, starts[1]);
    patch(1, starts[0] + 2);
    return two;
  }();
  for (const auto* bytes : {&extraListed, &extraSheet, &reordered}) {
    const Listing got = list(*bytes);
    ASSERT_GE(got.count, 2) << xlsStatusText(got.status.code);
    bool anyMissing = false;
    for (const Listed& s : got.sheets) {
      EXPECT_EQ(s.flags & kRepaired, 0u);
      anyMissing = anyMissing || s.generation == 0;
    }
    EXPECT_TRUE(anyMissing);
    EXPECT_EQ(got.live, 0);
  }
}

// A listed offset counts as a sheet only where a whole BOF record stands that xlsOpen can read.
TEST(SheetList, ListedOffsetsWithoutAWholeBof) {
  std::vector<uint32_t> at;
  const auto good = workbook(Biff::v8, {{name8("A"), 0, 0}}, 0, &at);
  struct Case {
    const char* name;
    std::vector<uint8_t> sheet;  // what stands at the listed offset
    int32_t generation;
  };
  const std::vector<Case> cases = {
      {"a whole BOF", BiffBuilder{}.bof(Biff::v8).eof().bytes(), 8},
      {"a BOF with two data bytes", BiffBuilder{}.header(0x0209, 2, Bytes{}.u16(3)).bytes(), 3},
      {"a BOF cut by the end of the data",
       BiffBuilder{}.header(0x0809, 16, Bytes{}.fill(10)).bytes(), 0},
      {"a BOF longer than a record can be",
       BiffBuilder{}.header(0x0809, 30000, Bytes{}.u16(0x0600).u16(0x10).fill(29996)).bytes(), 0},
      {"a cell", BiffBuilder{}.record(rec::NUMBER, Bytes{}.fill(14)).bytes(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file(good.begin(), good.begin() + at[0]);
    file.insert(file.end(), c.sheet.begin(), c.sheet.end());
    const Listing got = list(file);
    ASSERT_EQ(got.count, 1) << xlsStatusText(got.status.code);
    EXPECT_EQ(got.sheets[0].generation, c.generation);
    EXPECT_EQ(got.sheets[0].offset, at[0]);
  }
}

// Every allocation the list makes may fail: the list is refused for want of memory, or complete.
TEST(SheetList, EveryAllocationFailure) {
  const auto bare = workbook(Biff::v8, {{name8("A"), 0, 0}, {name16(u"\u00DFb"), 0, 0}});
  for (const auto& file : {bare, CfbBuilder{}.stream("Workbook", bare).bytes()}) {
    const Listing clean = list(file);
    ASSERT_EQ(clean.count, 2);
    for (long n = 1;; ++n) {
      SCOPED_TRACE(n);
      TestHost host(file, {.failAllocation = n});
      std::vector<Listed> sheets;
      XlsStatus status{};
      const int32_t count =
          xlsListSheets(host.stream(), &host.services(), nullptr, collect, &sheets, &status);
      EXPECT_EQ(host.heap.live, 0);
      if (!host.heap.injected) break;
      if (count < 0) {
        EXPECT_TRUE(status.code == xlsStatusNoMemory || status.code == xlsStatusCompoundDamaged ||
                    status.code == xlsStatusNoWorkbookStream)
            << xlsStatusText(status.code);
      } else {
        EXPECT_EQ(sheets, clean.sheets);
      }
    }
  }
}
