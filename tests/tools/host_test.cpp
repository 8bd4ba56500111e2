// The reference host: its streams, services and text allocator, the sheet list it reads from
// workbook streams, and how it explains a document the filter refuses.
#include "host/host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "biff_builder.h"
#include "cfb_builder.h"
#include "test_host.h"
#include "tool_run.h"

namespace {

using xls::host::Problem;
using xls::host::SheetType;
using xls::host::Visibility;
using xls::host::Workbook;
using xlstest::Biff;
using xlstest::BiffBuilder;
using xlstest::Bytes;
using xlstest::Substream;
namespace rec = xlstest::rec;

using xlstool::kSample;
using xlstool::ToolRun;

// BIFF8 BOUNDSHEET with an 8-bit name.
Bytes boundSheet(uint32_t offset, std::string_view name, uint8_t visibility = 0, uint8_t type = 0) {
  // The offset comes first in the body, so it sits right after the record header, where
  // twoSheetBiff8 patches it. The name length goes in one byte, so names must stay under 256
  // characters; the 0 after it marks 8-bit characters.
  return Bytes{}.u32(offset).u8(visibility).u8(type).u8(uint8_t(name.size())).u8(0).str(name);
}

// A BIFF4 NUMBER cell.
Bytes number(uint16_t row, uint16_t column, double value) {
  // Row and column count from 0, while the records a run reports count from 1: number(1, 2, ...)
  // comes back as row 2, column 3. The zero field is the XF index. The BIFF3 and BIFF8 streams
  // below use the same body.
  return Bytes{}.u16(row).u16(column).u16(0).f64(value);
}

// A two-sheet BIFF8 workbook stream whose BOUNDSHEET offsets are patched in once known.
std::vector<uint8_t> twoSheetBiff8(bool encrypted = false) {
  BiffBuilder globals;
  globals.bof(Biff::v8, Substream::globals);
  // Only the FILEPASS record is added; nothing after it is actually encrypted. It must stand in
  // the globals, where the "FILEPASS in the globals" refusal case expects it to be noticed.
  if (encrypted) globals.record(rec::FILEPASS, Bytes{}.u16(0).u16(0x1234).u16(0x5678));
  // Taken before the record is appended, so it is the position of the BOUNDSHEET's header, which
  // is what patch expects.
  const uint32_t first = globals.offset();
  globals.record(rec::BOUNDSHEET, boundSheet(0, "Data"));
  const uint32_t second = globals.offset();
  globals.record(rec::BOUNDSHEET, boundSheet(0, "Chart", 1, 2));
  globals.eof();
  std::vector<uint8_t> out = globals.bytes();
  auto patch = [&](uint32_t at, uint32_t value) {
    // The 4 skips the record's type and length, two bytes each, to reach the offset field. The
    // value is written low byte first: 0x0123 becomes 23 01 00 00.
    for (int k = 0; k < 4; ++k) out[at + 4 + k] = uint8_t(value >> (8 * k));
  };
  // Patch before appending: the current size is exactly where the sheet's BOF is about to land.
  // Done after the insert, the offset would point at the end of the sheet instead.
  patch(first, uint32_t(out.size()));
  BiffBuilder sheet1;
  sheet1.bof(Biff::v8, Substream::worksheet).record(rec::NUMBER, number(0, 0, 7)).eof();
  out.insert(out.end(), sheet1.bytes().begin(), sheet1.bytes().end());
  patch(second, uint32_t(out.size()));
  BiffBuilder sheet2;
  sheet2.bof(Biff::v8, Substream::chart).eof();
  out.insert(out.end(), sheet2.bytes().begin(), sheet2.bytes().end());
  return out;
}

// Runs one sheet and keeps a copy of each record, so tests can look at them after the run has
// ended. The outcome goes to result when the caller gives one, replacing whatever an earlier run
// left there.
std::vector<xls::host::Record> runAll(const Workbook& book, const xls::host::SheetInfo& sheet,
                                      xls::host::SheetRun* result = nullptr) {
  std::vector<xls::host::Record> records;
  const auto run = book.run(sheet, [&](const xls::host::Record& r) {
    records.push_back(r);
    return true;
  });
  if (result != nullptr) *result = run;
  return records;
}

// Puts the file stream and the memory stream through the same steps, so both must keep one
// contract. Calls that return a status give nonzero for success.
TEST(HostStreams, ReadUpToCountSeekFromStartAndStayReadableAfterFinish) {
  // Each byte is its position plus one, so the value read tells where the stream stood.
  const std::vector<uint8_t> data{1, 2, 3, 4, 5};
  const std::string path = xlstool::scratchDir() + "/host_stream.bin";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);

  xls::host::FileStream file;
  ASSERT_TRUE(file.open(path));
  xls::host::MemoryStream memory(data);
  for (HostStream* s : {file.stream(), memory.stream()}) {
    uint8_t buf[8] = {};
    ASSERT_NE(s->prepare(s), 0);
    EXPECT_EQ(s->read(s, buf, 3), 3u);
    EXPECT_EQ(buf[2], 3);
    EXPECT_EQ(s->read(s, buf, 8), 2u);  // fewer than asked only at the end
    EXPECT_EQ(s->read(s, buf, 8), 0u);
    EXPECT_NE(s->seek(s, 1, 0), 0);
    // Finishing must neither close the stream nor move it: the seek to 1 still holds, and the next
    // read returns the second byte, 2.
    s->finish(s);
    EXPECT_EQ(s->read(s, buf, 1), 1u);
    EXPECT_EQ(buf[0], 2);
    EXPECT_EQ(s->seek(s, 6, 0), 0) << "a seek past the end fails";
    // The end itself is a valid position: with five bytes, a seek to 5 succeeds and reads nothing,
    // while the seek to 6 above is refused.
    EXPECT_NE(s->seek(s, 5, 0), 0);
    EXPECT_EQ(s->read(s, buf, 1), 0u);
  }
  xls::host::FileStream missing;
  EXPECT_FALSE(missing.open(path + ".absent"));
  // A stream whose open failed still hands out a usable HostStream pointer; the failure shows as a
  // 0 from prepare.
  EXPECT_EQ(missing.stream()->prepare(missing.stream()), 0);
}

// Large reads go straight to the caller, small ones through the stream's buffer: every mix of
// them, and seeks into and out of what is buffered, reads the file's own bytes.
TEST(HostStreams, FileReadsOfAnySizeAndSeeksReadTheFileAsItIs) {
  // Bytes 16 KiB to 64 KiB are a hole where the file system keeps files sparse: reads that start
  // in data, in the hole and in data again after it, in any order, read what the file holds.
  constexpr size_t kHoleFrom = 16'384, kHoleTo = 65'536;
  std::vector<uint8_t> data(100'000);
  for (size_t k = 0; k < data.size(); ++k) {
    // The k / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, byte 256 is
    // 1793 modulo 256, which is 1. A read that is off by a whole number of small blocks is then
    // noticed. Inside the hole the expected bytes are zeros.
    data[k] = k >= kHoleFrom && k < kHoleTo ? 0 : static_cast<uint8_t>(k * 7 + k / 251);
  }
  const std::string path = xlstool::scratchDir() + "/host_stream_sizes.bin";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(data.data(), 1, kHoleFrom, f);
  // Seeking past the end and writing there leaves the gap unwritten; it reads back as zeros. The
  // tail is the 34,464 bytes from 65,536 to 100,000.
  std::fseek(f, static_cast<long>(kHoleTo), SEEK_SET);
  std::fwrite(data.data() + kHoleTo, 1, data.size() - kHoleTo, f);
  std::fclose(f);
  xls::host::FileStream file;
  ASSERT_TRUE(file.open(path));
  HostStream* s = file.stream();
  ASSERT_NE(s->prepare(s), 0);
  struct Step {
    int64_t seekTo;  // -1: read on from where the last read ended
    uint32_t count;
  };
  // The steps depend on their order, since -1 goes on from the previous one. The 40,000-byte read
  // starts at 512 and runs into the hole; 8 bytes at 16,380 take four from the data and four from
  // the hole; 20,000 at 60,000 leave the hole at 65,536. The 100-byte read after {99'990, 4}
  // starts at 99,994 and can get only 6.
  const Step steps[] = {
      {-1, 1},          {-1, 511},    {-1, 40'000},     {3, 20},         {-1, 20'000}, {99'990, 4},
      {-1, 100},        {16'380, 8},  {-1, 16'384},     {0, 100'000},    {50'000, 1},  {49'999, 3},
      {60'000, 20'000}, {100, 5'000}, {30'000, 40'000}, {70'000, 8'192}, {-1, 0}};
  // The test's own idea of where the stream stands, moved by seeks and by the bytes actually read,
  // so a stream that loses its place fails at the next step.
  size_t position = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << "seek " << step.seekTo << " read " << step.count);
    if (step.seekTo >= 0) {
      ASSERT_NE(s->seek(s, static_cast<uint32_t>(step.seekTo), 0), 0);
      position = static_cast<size_t>(step.seekTo);
    }
    // One byte more than asked, so that the zero-length step still passes a valid pointer.
    std::vector<uint8_t> got(step.count + 1);
    const uint32_t n = s->read(s, got.data(), step.count);
    ASSERT_EQ(n, std::min<size_t>(step.count, data.size() - position));
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + n, data.begin() + position));
    position += n;
  }
  // From the end backwards, relative to the position.
  ASSERT_NE(s->seek(s, 0, 2), 0);
  // Origin 2 counts from the end, so offset 0 leaves nothing to read.
  uint8_t byte = 0;
  EXPECT_EQ(s->read(s, &byte, 1), 0u);
}

// Goes through the table of function pointers as the filter would, each call taking the table
// itself as its first argument. Module names match in either case: both MARLSTOR.DLL and
// marlstor.dll load, while kernel32.dll is refused.
TEST(HostServices, LoadsOnlyTheCompoundFileModuleAndServesMemory) {
  xls::host::Services services;
  HostServices* t = services.table();
  void* handle = nullptr;
  ASSERT_NE(t->loadModule(t, "MARLSTOR.DLL", &handle), 0) << services.moduleError();
  auto entry =
      reinterpret_cast<GetOLEInterfaceFn>(t->findModuleEntry(t, handle, "GetOLEInterface"));
  ASSERT_NE(entry, nullptr);
  // Zeroed first, so a non-null openStorage can only have come from the entry point.
  CompoundFileApi api{};
  entry(&api);
  EXPECT_NE(api.openStorage, nullptr);
  EXPECT_EQ(t->findModuleEntry(t, handle, "NoSuchEntry"), nullptr);
  // Unloading reports success but leaves the module in place, which is why the second load below
  // gets the same handle.
  EXPECT_NE(t->unloadModule(t, handle), 0);
  // Loaded once for the process: a second load, by any Services, finds it still there.
  xls::host::Services again;
  void* second = nullptr;
  ASSERT_NE(again.table()->loadModule(again.table(), "marlstor.dll", &second), 0);
  EXPECT_EQ(second, handle);
  EXPECT_NE(again.table()->findModuleEntry(again.table(), second, "GetOLEInterface"), nullptr);

  // Starts as a non-null value to prove that a refused load sets the handle to null, not just
  // leaves it alone.
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(t->loadModule(t, "kernel32.dll", &other), 0);
  EXPECT_EQ(other, nullptr);

  void* mem = services.memoryContext();
  EXPECT_EQ(mem, static_cast<void*>(&t->memoryContext));
  auto* zeroed = static_cast<uint8_t*>(t->memAllocZeroed(mem, 1, 64));
  ASSERT_NE(zeroed, nullptr);
  for (int k = 0; k < 64; ++k) ASSERT_EQ(zeroed[k], 0);
  // The result replaces the old pointer, since the block may move. Byte 63 is the last of the
  // original 64, so checking it covers the whole old length.
  zeroed = static_cast<uint8_t*>(t->memRealloc(mem, zeroed, 4096));
  ASSERT_NE(zeroed, nullptr);
  EXPECT_EQ(zeroed[63], 0) << "realloc keeps the contents";
  t->memFree(mem, zeroed);
  EXPECT_STREQ(t->mapFormatKeyword(t, "Red"), "Red");
}

TEST(HostServices, ModuleSettingNamesTheModule) {
  const char* old = std::getenv(xls::host::kCompoundModuleSetting);
  // The value is copied because setenv may invalidate the pointer getenv returned. After that, old
  // serves only to tell a variable that was unset from one that was empty.
  const std::string saved = old ? old : "";
  setenv(xls::host::kCompoundModuleSetting, "/nonexistent/libxlscfb.so", 1);
  xls::host::Services services;
  HostServices* t = services.table();
  void* handle = nullptr;
  EXPECT_EQ(t->loadModule(t, xls::host::kCompoundModuleName, &handle), 0);
  EXPECT_NE(services.moduleError().find("/nonexistent/libxlscfb.so"), std::string::npos);
  // A compound document then cannot be read, and the tool says why.
  const Workbook book = Workbook::open(kSample);
  EXPECT_EQ(book.problem(), Problem::cannotRead);
  EXPECT_NE(book.message().find("XLS_CFB_MODULE"), std::string::npos);
  // The environment belongs to the whole process, so it is put back for the tests that follow. The
  // checks above are EXPECTs, not ASSERTs, so that a failed one still gets here.
  if (old) {
    setenv(xls::host::kCompoundModuleSetting, saved.c_str(), 1);
  } else {
    unsetenv(xls::host::kCompoundModuleSetting);
  }
}

// The kind, the second argument, decides what the third one means: for kind 0 it is a size in
// bytes, for kind 3 the address of a shading to copy.
TEST(HostTextAlloc, TextsAndShadingCopiesAreTrackedUntilReleased) {
  xls::host::TextArena arena;
  // Six bytes: the five letters of "hello" and the terminating zero.
  auto* text = static_cast<char*>(xls::host::textAlloc(&arena, 0, 6, 0));
  ASSERT_NE(text, nullptr);
  std::memcpy(text, "hello", 6);
  const XlsShading shading{0, 100, 0x0000FF, 0xFFFFFF};
  auto* copy = static_cast<XlsShading*>(
      xls::host::textAlloc(&arena, 3, reinterpret_cast<uintptr_t>(&shading), 0));
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, &shading);
  EXPECT_EQ(copy->foreColour, 0x0000FF);
  EXPECT_EQ(xls::host::textAlloc(&arena, 1, 8, 0), nullptr) << "unknown kinds get null";
  EXPECT_EQ(arena.texts, 1);
  EXPECT_EQ(arena.shadings, 1);
  arena.release(text);
  arena.release(&arena);  // not one of its blocks: left alone
  // releaseAll returns how many blocks were still held. Two were handed out and the text was
  // released, so only the shading copy is left.
  EXPECT_EQ(arena.releaseAll(), 1);
}

TEST(HostWorkbook, ListsTheSampleSheets) {
  const Workbook book = Workbook::open(kSample);
  ASSERT_EQ(book.problem(), Problem::none) << book.message();
  EXPECT_EQ(book.container(), xls::host::Container::compound);
  ASSERT_EQ(book.sheets().size(), 4u);
  const char* names[] = {"Summary", "Formats", "Empty", "Hidden"};
  for (size_t k = 0; k < 4; ++k) {
    const auto& s = book.sheets()[k];
    SCOPED_TRACE(names[k]);
    // Sheet indexes count from 1, as the number given to findSheet does: "2" finds the element at
    // position 1, and "5" finds nothing among four sheets.
    EXPECT_EQ(s.index, int(k + 1));
    EXPECT_EQ(s.name, names[k]);
    EXPECT_EQ(s.type, SheetType::worksheet);
    EXPECT_EQ(s.biff, 8);
    EXPECT_EQ(s.visibility, k == 3 ? Visibility::hidden : Visibility::visible);
    // The offset is that of the sheet's BOF in the Workbook stream.
    ASSERT_LT(s.offset + 4, book.streamBytes().size());
    // The BOF record type 0x0809 is stored low byte first, hence 09 and then 08.
    EXPECT_EQ(book.streamBytes()[s.offset], 0x09);
    EXPECT_EQ(book.streamBytes()[s.offset + 1], 0x08);
  }
  EXPECT_EQ(book.defaultSheet(), &book.sheets()[0]);
  EXPECT_EQ(book.findSheet("2"), &book.sheets()[1]);
  EXPECT_EQ(book.findSheet("Hidden"), &book.sheets()[3]);
  EXPECT_EQ(book.findSheet("5"), nullptr);
  EXPECT_EQ(book.findSheet("summary"), nullptr) << "names match exactly";
}

TEST(HostWorkbook, RunsASheetAndFreesEveryText) {
  const Workbook book = Workbook::open(kSample);
  ASSERT_EQ(book.problem(), Problem::none) << book.message();
  xls::host::SheetRun run;
  const auto records = runAll(book, book.sheets()[0], &run);
  ASSERT_EQ(run.problem, Problem::none) << run.message;
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.front().kind, kindDocument);
  int cells = 0;
  bool sawItem = false;
  for (const auto& r : records) {
    if (r.kind != kindCell) continue;
    ++cells;
    // Record positions count from 1, so this is the sheet's top left cell.
    if (r.payload.cell.row == 1 && r.payload.cell.column == 1) sawItem = r.text == "Item";
  }
  EXPECT_EQ(cells, 36);
  EXPECT_TRUE(sawItem);
  // Every text block the filter took from the allocator reached the host with a record.
  EXPECT_EQ(run.orphanedTexts, 0);
}

TEST(HostWorkbook, AWorksheetWithoutContentIsEmptyNotAnError) {
  const Workbook book = Workbook::open(kSample);
  ASSERT_EQ(book.problem(), Problem::none) << book.message();
  xls::host::SheetRun run;
  const auto records = runAll(book, *book.findSheet("Empty"), &run);
  EXPECT_EQ(run.problem, Problem::none) << run.message;
  // The empty flag is what tells a sheet with nothing to convert from one that failed, as neither
  // produces records.
  EXPECT_TRUE(run.empty);
  EXPECT_TRUE(records.empty());
}

TEST(HostWorkbook, Biff8StreamWithAChartAndHiddenSheet) {
  const Workbook book = Workbook::fromBytes(twoSheetBiff8(), "two.xls");
  ASSERT_EQ(book.problem(), Problem::none) << book.message();
  EXPECT_EQ(book.container(), xls::host::Container::bare);
  ASSERT_EQ(book.sheets().size(), 2u);
  EXPECT_EQ(book.sheets()[1].type, SheetType::chart);
  EXPECT_EQ(book.sheets()[1].visibility, Visibility::hidden);
  // A chart sheet is listed but cannot be converted. Running it anyway gives a refusal for that
  // run alone: the workbook's own problem stays none, and the worksheet still runs afterwards.
  EXPECT_FALSE(book.sheets()[1].convertible());
  xls::host::SheetRun run;
  runAll(book, book.sheets()[1], &run);
  EXPECT_EQ(run.problem, Problem::notWorkbook);
  EXPECT_NE(run.message.find("chart"), std::string::npos);
  const auto records = runAll(book, book.sheets()[0], &run);
  EXPECT_EQ(run.problem, Problem::none) << run.message;
  EXPECT_FALSE(records.empty());
}

TEST(HostWorkbook, Biff4BundleSheetsStartAtTheirBundleHeaders) {
  BiffBuilder b;
  b.bof(Biff::v4, Substream::workspace);
  std::vector<uint32_t> headers;
  for (const char* name : {"First", "Second"}) {
    // Taken before the BUNDLEHEADER is written, because a bundled sheet's offset is that of its
    // header and not of the BOF after it. The header's leading 32-bit field is left 0, so the
    // sheets have to be found without it.
    headers.push_back(b.offset());
    b.record(rec::BUNDLEHEADER, Bytes{}.u32(0).u8(uint8_t(std::strlen(name))).str(name));
    // headers already holds this sheet's entry, so the values are 1 and 2. The cell text, checked
    // against k + 1, then proves that each offset ran its own sheet.
    b.bof(Biff::v4, Substream::worksheet)
        .record(rec::NUMBER, number(1, 2, double(headers.size())))
        .eof();
  }
  b.eof();
  const Workbook book = Workbook::fromBytes(b.bytes(), "bundle.xlw");
  ASSERT_EQ(book.problem(), Problem::none) << book.message();
  ASSERT_EQ(book.sheets().size(), 2u);
  for (size_t k = 0; k < 2; ++k) {
    const auto& s = book.sheets()[k];
    EXPECT_EQ(s.name, k == 0 ? "First" : "Second");
    EXPECT_EQ(s.offset, headers[k]);
    EXPECT_EQ(s.biff, 4);
    xls::host::SheetRun run;
    const auto records = runAll(book, s, &run);
    ASSERT_EQ(run.problem, Problem::none) << run.message;
    const xls::host::Record* cell = nullptr;
    for (const auto& r : records) {
      if (r.kind == kindCell) cell = &r;
    }
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->payload.cell.row, 2);
    EXPECT_EQ(cell->payload.cell.column, 3);
    EXPECT_EQ(cell->text, std::to_string(k + 1));
  }
}

TEST(HostWorkbook, SheetNamesAreDecodedAndEscapedForTerminals) {
  BiffBuilder g;
  g.bof(Biff::v8, Substream::globals);
  // 16-bit name: "Ab", a right-to-left override, a newline and a Greek alpha.
  g.record(
      rec::BOUNDSHEET,
      Bytes{}.u32(0).u8(0).u8(0).u8(5).u8(1).u16('A').u16('b').u16(0x202E).u16('\n').u16(0x03B1));
  // BIFF5-style code page 1200 only matters for BIFF5; here an 8-bit Latin-1 name.
  g.record(rec::BOUNDSHEET, Bytes{}.u32(0).u8(0).u8(0).u8(3).u8(0).u8('c').u8(0xE9).u8('/'));
  g.eof();
  const Workbook book = Workbook::fromBytes(g.bytes());
  ASSERT_EQ(book.sheets().size(), 2u);
  // The name stays as stored, control characters included; only escapeForTerminal changes it,
  // writing the override and the newline as visible escapes and keeping the printable alpha. The
  // length byte counts characters: 5 here stands for ten bytes.
  EXPECT_EQ(book.sheets()[0].name, "Ab\u202E\n\u03B1");
  EXPECT_EQ(xls::host::escapeForTerminal(book.sheets()[0].name), "Ab\\u202E\\n\u03B1");
  EXPECT_EQ(book.sheets()[1].name, "c\u00E9/");
  // Offset 0 holds the globals BOF: no sheet the filter converts.
  EXPECT_EQ(book.sheets()[0].type, SheetType::other);
  // With both entries typed as other, there is no convertible sheet to fall back on, so callers
  // must expect null.
  EXPECT_EQ(book.defaultSheet(), nullptr);
}

TEST(HostWorkbook, Biff5CodePage1200NamesAreUtf16) {
  BiffBuilder g;
  g.bof(Biff::v5, Substream::globals).record(0x0042, Bytes{}.u16(1200));
  // In BIFF5 no flag byte follows the length, which counts bytes: 4 for two 16-bit characters.
  g.record(rec::BOUNDSHEET, Bytes{}.u32(0).u8(0).u8(0).u8(4).u16(0x65E5).u16(0x672C));
  g.record(rec::BOUNDSHEET, Bytes{}.u32(0).u8(0).u8(0).u8(6).str("Sheet1"));
  g.eof();
  const Workbook book = Workbook::fromBytes(g.bytes());
  ASSERT_EQ(book.sheets().size(), 2u);
  EXPECT_EQ(book.sheets()[0].name, "\u65E5\u672C");
  // This name is stored as six single bytes under the same code page and must not be paired up
  // into three characters, so the encoding has to be settled name by name.
  EXPECT_EQ(book.sheets()[1].name, "Sheet1");
}

struct RefusalCase {
  const char* what;
  std::vector<uint8_t> bytes;
  Problem expected;
};

TEST(HostWorkbook, RefusalsNameTheirReason) {
  // A readable workbook, so the compound cases that wrap it are refused for their stream's name
  // and not its content; the same bytes under "Workbook" are accepted at the end.
  const std::vector<uint8_t> biff8 = twoSheetBiff8();
  // The last case declares a 16-byte BOF body (0x10) but holds only two bytes of it.
  const RefusalCase cases[] = {
      {"empty file", {}, Problem::notWorkbook},
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, Problem::notWorkbook},
      {"zip archive", {'P', 'K', 3, 4, 20, 0, 0, 0, 8, 0}, Problem::notWorkbook},
      {"compound header only",
       {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0, 0},
       Problem::notWorkbook},
      {"compound without workbook stream",
       xlstest::CfbBuilder{}.stream("WordDocument", biff8).bytes(), Problem::notWorkbook},
      {"encrypted package", xlstest::CfbBuilder{}.stream("EncryptedPackage", biff8).bytes(),
       Problem::encrypted},
      {"FILEPASS in the globals", twoSheetBiff8(true), Problem::encrypted},
      {"FILEPASS in a BIFF2 sheet",
       BiffBuilder{}.bof(Biff::v2).record(rec::FILEPASS, Bytes{}.u16(1).u16(2)).eof().bytes(),
       Problem::encrypted},
      {"cut inside the first record", {0x09, 0x08, 0x10, 0x00, 0x00, 0x06}, Problem::notWorkbook},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Workbook book = Workbook::fromBytes(c.bytes);
    EXPECT_EQ(book.problem(), c.expected);
    EXPECT_FALSE(book.message().empty());
    // Messages must fit on one line.
    EXPECT_EQ(book.message().find('\n'), std::string::npos);
  }
  const Workbook inCompound =
      Workbook::fromBytes(xlstest::CfbBuilder{}.stream("Workbook", biff8).bytes());
  EXPECT_EQ(inCompound.problem(), Problem::none) << inCompound.message();
  EXPECT_EQ(inCompound.sheets().size(), 2u);
}

// A workbook is read through the file it opened: a path replaced between the look at the file
// and the sheet's run (or the census after it) changes nothing, bare or compound.
TEST(HostWorkbook, ReadsTheFileItOpenedWhateverBecomesOfThePath) {
  // A bare worksheet with no globals. The value tells the two files apart: 7 is in the one opened,
  // 8 in the one that takes its place.
  auto sheetOf = [](double value) {
    return BiffBuilder{}.bof(Biff::v8).record(rec::NUMBER, number(0, 0, value)).eof().bytes();
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"bare", sheetOf(7)},
      {"compound", xlstest::CfbBuilder{}.stream("Workbook", sheetOf(7)).bytes()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = xlstool::writeTemp("opened_once.xls", c.bytes);
    const std::string other = xlstool::writeTemp("opened_once_other.xls", sheetOf(8));
    const Workbook book = Workbook::open(path);
    ASSERT_EQ(book.problem(), Problem::none) << book.message();
    // The rename falls between open and run. It replaces the directory entry only; the file
    // already open keeps its contents, so code that opened the path again would read 8.
    ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
    xls::host::SheetRun run;
    std::vector<std::string> texts;
    for (const auto& r : runAll(book, book.sheets()[0], &run)) {
      if (r.kind == kindCell && r.text) texts.push_back(*r.text);
    }
    EXPECT_EQ(run.problem, Problem::none) << run.message;
    EXPECT_EQ(texts, std::vector<std::string>{"7"});
    // For the compound case too this is the bare stream, without the container around it.
    EXPECT_EQ(book.streamBytes(), sheetOf(7));
    std::remove(path.c_str());
  }
}

TEST(HostWorkbook, SingleSheetFilesAreNamedAfterTheFile) {
  const auto bytes =
      BiffBuilder{}.bof(Biff::v3).record(rec::NUMBER, number(0, 0, 1.5)).eof().bytes();
  const Workbook book = Workbook::fromBytes(bytes, "/data/old ledger.xls");
  ASSERT_EQ(book.sheets().size(), 1u);
  // The directory and the extension are dropped and the space is kept. A file of this kind stores
  // no sheet name, so the path given to fromBytes supplies it.
  EXPECT_EQ(book.sheets()[0].name, "old ledger");
  EXPECT_EQ(book.sheets()[0].biff, 3);
  EXPECT_EQ(book.sheets()[0].offset, 0u);
  xls::host::SheetRun run;
  const auto records = runAll(book, book.sheets()[0], &run);
  EXPECT_EQ(run.problem, Problem::none) << run.message;
  EXPECT_FALSE(records.empty());
}

// Every text block the filter takes from HostTextAlloc must reach the host in a record: the host
// owns those blocks and has no other way to free them. Real workbooks with shared strings under
// custom number formats are where a block could be replaced before it is handed over.
TEST(HostCorpus, EveryTextBlockReachesTheHost) {
  const std::string corpus = xlstest::corpusDir();
  if (corpus.empty()) GTEST_SKIP() << xlstest::kNoCorpus;
  std::ifstream manifest(corpus + "/MANIFEST.tsv");
  std::string line;
  // Skips the manifest's first line, the column headings.
  std::getline(manifest, line);
  int checked = 0;
  while (std::getline(manifest, line) && checked < 40) {
    std::vector<std::string> col;
    std::istringstream fields(line);
    for (std::string f; std::getline(fields, f, '\t');) col.push_back(f);
    // The size is tested first so that columns 7 and 8 exist before they are read; shorter lines
    // are passed over.
    if (col.size() < 9 || col[7] != "no" || col[8].find("sst") == std::string::npos ||
        col[8].find("customfmt") == std::string::npos) {
      continue;
    }
    const Workbook book = Workbook::open(corpus + "/" + col[0]);
    // A workbook that does not open is not counted, so the limit of 40 applies to workbooks whose
    // sheets were really looked at.
    if (book.problem() != Problem::none) continue;
    ++checked;
    for (const auto& sheet : book.sheets()) {
      if (!sheet.convertible()) continue;
      xls::host::SheetRun run;
      runAll(book, sheet, &run);
      EXPECT_EQ(run.orphanedTexts, 0) << col[0] << " sheet " << sheet.index;
    }
  }
  // Also reached when the manifest cannot be read: no line is then found, and the result is a skip
  // rather than a pass that checked nothing.
  if (checked == 0) GTEST_SKIP() << "no workbook with shared strings and custom formats";
}

// The first host example of the README, built from the README itself, reads the bare sample
// beside it (the compound sample needs the module that example does without).
TEST(HostReadme, FirstExampleReadsTheBareSample) {
  const std::string example = xlstool::shellQuote(XLS_README_EXAMPLE);
  const ToolRun bare = xlstool::runCommand(
      example + " " +
      xlstool::shellQuote(std::string(XLS_SOURCE_DIR) + "/samples/sample-bare.xls"));
  EXPECT_EQ(bare.code, 0) << bare.err;
  EXPECT_EQ(bare.out,
            "R1C1 Fruit\nR1C2 Quantity\nR1C3 Price\nR2C1 Apples\nR2C2 120\nR2C3 0.5\n"
            "R3C1 Pears\nR3C2 75\nR3C3 0.75\nR4C1 Total\nR4C2 195\nR4C3 116.25\n"
            "R5C1 Checked\nR5C2 TRUE\n");
  // The example must fail cleanly on the compound sample, with exit code 1.
  EXPECT_EQ(xlstool::runCommand(example + " " + xlstool::shellQuote(kSample)).code, 1);
}

}  // namespace
