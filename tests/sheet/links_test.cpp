// Merged ranges and hyperlinks: record kinds only a host that asked for them sees, read safely
// from hostile counts and lengths.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "biff_builder.h"
#include "test_host.h"

using namespace xlstest;

namespace {

// Ids are matched in full: the first test also sends 0x02E5, which has the low byte of
// MERGEDCELLS, and expects no merged range from it.
constexpr uint16_t MERGEDCELLS = 0x00E5, HLINK = 0x01B8;

// Rows come before columns, counted from 0 with both ends included. The records the tests read
// back count from 1, so range(4, 7, 2, 3) is expected as "5-8:3-4".
Bytes range(uint16_t r1, uint16_t r2, uint16_t c1, uint16_t c2) {
  return Bytes{}.u16(r1).u16(r2).u16(c1).u16(c2);
}

// A BIFF8 sheet: a cell, the given records, another cell.
std::vector<uint8_t> sheetWith(const std::vector<std::pair<uint16_t, Bytes>>& records,
                               uint32_t* sheetOffset) {
  BiffBuilder b;
  // The one XF gives format index 0, used by both cells, an entry to refer to. The offset handed
  // back is taken after this EOF, so it points at the sheet's BOF.
  b.bof(Biff::v8, Substream::globals).record(rec::XF, body8::xf(0)).eof();
  *sheetOffset = b.offset();
  b.bof(Biff::v8).record(rec::NUMBER, body8::number(0, 0, 0, 1.0));
  for (const auto& [id, body] : records) b.record(id, body);
  // This cell comes after the given records, so it is found only when the reader picks up at the
  // right record boundary, however odd the bodies before it were.
  b.record(rec::NUMBER, body8::number(1, 0, 0, 2.0)).eof();
  return b.bytes();
}

// Runs the sheet on a host of its own and makes the checks that hold for every intact or odd
// record body. They are EXPECTs because gtest's ASSERT macros cannot be used in a function that
// returns a value.
SheetRun runSheet(const std::vector<uint8_t>& file, uint32_t sheetOffset, uint32_t flags,
                  TestHostOptions options = {}) {
  TestHost host(file, options);
  const XlsOptions opening{sizeof(XlsOptions), flags, nullptr, nullptr};
  XlsStatus status{};
  SheetRun run = host.runWith(sheetOffset, &opening, &status);
  EXPECT_EQ(status.code, xlsStatusOk);
  EXPECT_TRUE(run.endedCleanly);
  EXPECT_EQ(run.cells().size(), 2u) << "the cells around the records";
  // Checked once the run is over and while the host still exists: each block the library took from
  // this heap must have been given back by now.
  EXPECT_EQ(host.heap.live, 0);
  return run;
}

// The sheet of sheetWith run with the flags.
SheetRun runRecords(const std::vector<std::pair<uint16_t, Bytes>>& records, uint32_t flags) {
  uint32_t at = 0;
  const auto bytes = sheetWith(records, &at);
  // The bytes stay in a local variable until the run has finished, so the file data outlives its
  // host.
  return runSheet(bytes, at, flags);
}

// Writes each range as "firstRow-lastRow:firstColumn-lastColumn" with the numbers as the record
// has them, in the order the records came. Other record kinds are skipped, so an empty result
// means no merged range was reported.
std::vector<std::string> mergedOf(const SheetRun& run) {
  std::vector<std::string> out;
  for (const Rec& r : run.records) {
    if (r.kind != kindMergedCells) continue;
    const XlsMergedCellsRecord& m = r.p.mergedCells;
    out.push_back(std::to_string(m.firstRow) + "-" + std::to_string(m.lastRow) + ":" +
                  std::to_string(m.firstColumn) + "-" + std::to_string(m.lastColumn));
  }
  return out;
}

// ---- Hyperlink bodies ----

constexpr uint8_t kStdLink[16] = {0xD0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                  0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
constexpr uint8_t kUrl[16] = {0xE0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                              0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
constexpr uint8_t kFile[16] = {0x03, 0x03, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
// Used as the moniker the library does not read. It differs from kFile in its first byte alone, so
// it must not be taken for a file path.
constexpr uint8_t kComposite[16] = {0x09, 0x03, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
// Bits of the link's option field. kDisplay is two bits, 0x10 and 0x04, set together. kAsString
// goes with kMoniker and puts a counted text where the class id and moniker data would be.
enum : uint32_t { kMoniker = 0x01, kLocation = 0x08, kDisplay = 0x14, kAsString = 0x100 };

// The parameter is a reference to an array of exactly 16 bytes, so id + 16 is its end and an array
// of another size does not compile.
Bytes clsid(const uint8_t (&id)[16]) { return Bytes{}.raw({id, id + 16}); }
// Writes the code units alone, with neither count nor NUL, since the bodies below differ in how
// they count and end their texts.
Bytes chars16(const std::u16string& s) {
  Bytes b;
  for (char16_t c : s) b.u16(uint16_t(c));
  return b;
}
// A counted 16-bit text: its character count with the NUL, the characters, the NUL.
Bytes counted(const std::u16string& s) {
  // For u"A1" this writes the count 3, the two characters and the NUL: 4 + 4 + 2 = 10 bytes.
  return Bytes{}.u32(uint32_t(s.size() + 1)).raw(chars16(s).v).u16(0);
}
// The range is taken by value because the rest of the head is appended to it. The default range(2,
// 2, 1, 1) is the one linksOf expects, as row 3 and column 2. The head is 8 + 16 + 4 + 4 = 32
// bytes.
Bytes linkHead(uint32_t bits, Bytes r = range(2, 2, 1, 1)) {
  return r.raw(clsid(kStdLink).v).u32(2).u32(bits);
}
// URL moniker: byte count, the URL with its NUL, and the 24 bytes some writers add.
Bytes url(const std::u16string& s, bool tail = true) {
  // The count is in bytes and includes the NUL and the tail: 8 characters give 2 * 9 = 18, or 42
  // with the tail. The text must therefore end at its NUL and not at the count.
  const uint32_t bytes = uint32_t(2 * (s.size() + 1) + (tail ? 24 : 0));
  Bytes b = clsid(kUrl).u32(bytes).raw(chars16(s).v).u16(0);
  if (tail) b.fill(24, 0x5A);
  return b;
}
// File moniker up to the byte count of its 16-bit part.
Bytes fileHead(uint16_t steps, const std::string& ansi) {
  // The 8-bit path's count includes its NUL. After the path come 2 + 2 + 20 = 24 fixed bytes, and
  // the caller must append the byte count of the 16-bit part next.
  return clsid(kFile)
      .u16(steps)
      .u32(uint32_t(ansi.size() + 1))
      .str(ansi)
      .u8(0)
      .u16(0xFFFF)
      .u16(0xDEAD)
      .fill(20);
}
Bytes file(uint16_t steps, const std::string& ansi, const std::u16string& wide) {
  Bytes b = fileHead(steps, ansi);
  // Without a 16-bit path the part is a byte count of 0 and nothing more, which leaves the 8-bit
  // path as the target.
  if (wide.empty()) return b.u32(0);
  // The outer count covers the inner count (4 bytes), the 16-bit value 3 (2 bytes) and the
  // characters. For u"report 2024.xls", 15 characters, the inner count is 30 and the outer 36. No
  // NUL follows.
  return b.u32(uint32_t(6 + 2 * wide.size()))
      .u32(uint32_t(2 * wide.size()))
      .u16(3)
      .raw(chars16(wide).v);
}

// What a test expects of one link. A part the link lacks is written "<null>", which keeps it apart
// from an empty text.
struct Link {
  int32_t type;
  std::string target, location, description;
};

// Also checks the range of each link, so it suits only links built with linkHead's default range.
// The corpus test formats its links itself for that reason.
std::vector<Link> linksOf(const SheetRun& run) {
  std::vector<Link> out;
  for (const Rec& r : run.records) {
    if (r.kind != kindHyperlink) continue;
    const XlsHyperlinkRecord& h = r.p.hyperlink;
    EXPECT_EQ(h.firstRow, 3);
    EXPECT_EQ(h.lastRow, 3);
    EXPECT_EQ(h.firstColumn, 2);
    EXPECT_EQ(h.lastColumn, 2);
    out.push_back({h.linkType, r.link[0], r.link[1], r.link[2]});
  }
  return out;
}

}  // namespace

TEST(SheetMergedCells, OneRecordPerRangeEvenFromHostileCounts) {
  struct Case {
    const char* name;
    Bytes body;
    std::vector<std::string> ranges;
  };
  // The number of ranges is bounded both by the count and by the bytes present: 0xFFFF with 8
  // bytes gives one range, and a count of 1 with two ranges also gives one. Columns 300-301 lie
  // wholly outside the sheet and are dropped, while 250-0xFFFF is cut at the last column and comes
  // out as 251-256.
  const Case cases[] = {
      {"two ranges",
       Bytes{}.u16(2).raw(range(0, 0, 0, 10).v).raw(range(4, 7, 2, 3).v),
       {"1-1:1-11", "5-8:3-4"}},
      {"a count of 0xFFFF in a record of one range",
       Bytes{}.u16(0xFFFF).raw(range(1, 2, 1, 2).v),
       {"2-3:2-3"}},
      {"a count above the ranges, a range cut short",
       Bytes{}.u16(3).raw(range(0, 1, 0, 1).v).u32(0),
       {"1-2:1-2"}},
      {"a count below the ranges",
       Bytes{}.u16(1).raw(range(0, 1, 0, 1).v).raw(range(5, 5, 5, 5).v),
       {"1-2:1-2"}},
      {"no range", Bytes{}.u16(0), {}},
      {"no count", Bytes{}.u8(1), {}},
      {"an empty record", Bytes{}, {}},
      {"ranges ending before they start are left out",
       Bytes{}.u16(3).raw(range(5, 4, 0, 0).v).raw(range(0, 0, 3, 2).v).raw(range(9, 9, 0, 0).v),
       {"10-10:1-1"}},
      {"columns past the sheet",
       Bytes{}.u16(2).raw(range(0, 0, 300, 301).v).raw(range(0, 0, 250, 0xFFFF).v),
       {"1-1:251-256"}},
      {"the last row", Bytes{}.u16(1).raw(range(0xFFFF, 0xFFFF, 0, 0).v), {"65536-65536:1-1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t at = 0;
    const auto bytes = sheetWith({{MERGEDCELLS, c.body}}, &at);
    EXPECT_EQ(mergedOf(runSheet(bytes, at, xlsOptionMergedCells)), c.ranges);
    // Without the flag, and for a record that only shares the low byte, nothing.
    EXPECT_TRUE(mergedOf(runSheet(bytes, at, 0)).empty());
    EXPECT_TRUE(mergedOf(runRecords({{0x02E5, c.body}}, xlsOptionMergedCells)).empty());
  }
}

// Hosts of the four entry points, and of xlsOpen without the flags, get the same records as
// before; with the flags, the new kinds come in file order between the cells around them.
TEST(SheetMergedCells, NewKindsOnlyOnRequestAndInFileOrder) {
  uint32_t at = 0;
  const auto bytes =
      sheetWith({{MERGEDCELLS, Bytes{}.u16(2).raw(range(0, 0, 0, 1).v).raw(range(3, 4, 0, 0).v)},
                 {HLINK, linkHead(kLocation).raw(counted(u"Sheet2!A1").v)}},
                &at);
  TestHost four(bytes);
  const SheetRun before = four.run(at);
  for (uint32_t flags : {0u, uint32_t{xlsOptionUtf8 | xlsOptionFullValues}}) {
    const SheetRun run = runSheet(bytes, at, flags);
    // An ASSERT, because the loop below uses the same index for both lists.
    ASSERT_EQ(run.records.size(), before.records.size());
    for (size_t i = 0; i < run.records.size(); ++i)
      EXPECT_EQ(run.records[i].kind, before.records[i].kind);
  }
  const SheetRun run = runSheet(bytes, at, xlsOptionMergedCells | xlsOptionHyperlinks);
  std::vector<int32_t> kinds;
  // Only these three kinds are collected, so other records of the run do not affect the order
  // compared. The one MERGEDCELLS record holds two ranges and so appears twice in the expected
  // list.
  for (const Rec& r : run.records) {
    if (r.kind == kindCell || r.kind == kindMergedCells || r.kind == kindHyperlink) {
      kinds.push_back(r.kind);
    }
  }
  EXPECT_EQ(kinds, (std::vector<int32_t>{kindCell, kindMergedCells, kindMergedCells, kindHyperlink,
                                         kindCell}));
  // Each flag brings in its own kind only: asking for merged ranges gives no links, and the other
  // way round.
  EXPECT_TRUE(linksOf(runSheet(bytes, at, xlsOptionMergedCells)).empty());
  EXPECT_TRUE(mergedOf(runSheet(bytes, at, xlsOptionHyperlinks)).empty());
}

TEST(SheetHyperlinks, TargetsLocationsAndDescriptions) {
  struct Case {
    const char* name;
    Bytes body;
    Link link;
  };
  // The parts follow each other in a fixed order: description, frame name, moniker, location. An
  // unread moniker hides where the location starts, so that case keeps only the description before
  // it. In the single-byte form U+00E9 becomes one byte, 0xE9, while U+20AC becomes its two bytes
  // 0xAC and 0x20, the latter showing as a space.
  const Case cases[] = {
      {"a URL with its description",
       linkHead(kMoniker | kDisplay)
           .raw(counted(u"Home page").v)
           .raw(url(u"https://example.org/").v),
       {xlsLinkUrl, "https://example.org/", "<null>", "Home page"}},
      {"a URL without the trailing bytes, with a location",
       linkHead(kMoniker | kLocation)
           .raw(url(u"mailto:a@example.org", false).v)
           .raw(counted(u"top").v),
       {xlsLinkUrl, "mailto:a@example.org", "top", "<null>"}},
      {"a place in the workbook",
       linkHead(kLocation | kDisplay).raw(counted(u"go").v).raw(counted(u"'My sheet'!B7").v),
       {xlsLinkPlace, "<null>", "'My sheet'!B7", "go"}},
      {"a file with parent steps and a 16-bit path",
       linkHead(kMoniker).raw(file(2, "REPORT~1.XLS", u"report 2024.xls").v),
       {xlsLinkFile, "..\\..\\report 2024.xls", "<null>", "<null>"}},
      {"a file with an 8-bit path only",
       linkHead(kMoniker).raw(file(0, "C:\\data\\a.xls", u"").v),
       {xlsLinkFile, "C:\\data\\a.xls", "<null>", "<null>"}},
      {"another kind of data where the 16-bit path goes",
       linkHead(kMoniker).raw(fileHead(0, "a\\b.xls").v).u32(13).u32(7).u16(4).str("a:b.xls"),
       {xlsLinkFile, "a\\b.xls", "<null>", "<null>"}},
      {"a path saved as a text",
       linkHead(kMoniker | kAsString).raw(counted(u"\\\\server\\share\\b.xls").v),
       {xlsLinkFile, "\\\\server\\share\\b.xls", "<null>", "<null>"}},
      {"a frame name before the moniker",
       linkHead(kMoniker | 0x80).raw(counted(u"_blank").v).raw(url(u"http://x.test/").v),
       {xlsLinkUrl, "http://x.test/", "<null>", "<null>"}},
      {"a moniker the library does not read keeps the description",
       linkHead(kMoniker | kDisplay | kLocation)
           .raw(counted(u"other").v)
           .raw(clsid(kComposite).v)
           .fill(40, 1),
       {xlsLinkOther, "<null>", "<null>", "other"}},
      {"16-bit characters in the single-byte form",
       linkHead(kLocation | kDisplay).raw(counted(u"caf\u00e9 \u20ac").v).raw(counted(u"A1").v),
       {xlsLinkPlace, "<null>", "A1", "caf\xe9 \xac "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto links = linksOf(runRecords({{HLINK, c.body}}, xlsOptionHyperlinks));
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].type, c.link.type);
    EXPECT_EQ(links[0].target, c.link.target);
    EXPECT_EQ(links[0].location, c.link.location);
    EXPECT_EQ(links[0].description, c.link.description);
  }
  // The same text as the last case, now with UTF-8 output: U+00E9 takes two bytes and U+20AC
  // three.
  const Bytes accented =
      linkHead(kLocation | kDisplay).raw(counted(u"caf\u00e9 \u20ac").v).raw(counted(u"A1").v);
  const auto utf8 = linksOf(runRecords({{HLINK, accented}}, xlsOptionHyperlinks | xlsOptionUtf8));
  ASSERT_EQ(utf8.size(), 1u);
  EXPECT_EQ(utf8[0].description, "caf\xc3\xa9 \xe2\x82\xac");
}

// A link whose parts run past its record is left out; the records after it are read as usual.
TEST(SheetHyperlinks, DamagedLinksAreLeftOut) {
  const Bytes description = counted(u"text");
  // Claims 4000 bytes of URL but carries 8 characters, 16 bytes, so the count runs far past the
  // record.
  Bytes longUrl = linkHead(kMoniker).raw(clsid(kUrl).v).u32(4000).raw(chars16(u"http://a").v);
  struct Case {
    const char* name;
    std::vector<std::pair<uint16_t, Bytes>> records;
  };
  // Counts must be compared with the bytes left before they are doubled. 0x80000001 characters
  // doubled in 32 bits is 2, which would seem to fit in the 6 bytes that follow. In the case of
  // the 16-bit count past its part, the outer 8 is right (4 + 2 + 2) and only the inner 500 is
  // wrong, so both levels need a check.
  const Case cases[] = {
      {"only a range", {{HLINK, range(2, 2, 1, 1)}}},
      {"no bits", {{HLINK, range(2, 2, 1, 1).raw(clsid(kStdLink).v).u32(2)}}},
      {"a description count of 0xFFFFFFFF",
       {{HLINK, linkHead(kDisplay).u32(0xFFFFFFFF).raw(chars16(u"abc").v)}}},
      {"a description count of 0x80000001 (twice it wraps)",
       {{HLINK, linkHead(kDisplay).u32(0x80000001).raw(chars16(u"abc").v)}}},
      {"a description cut short", {{HLINK, linkHead(kDisplay).u32(10).raw(chars16(u"abc").v)}}},
      {"a URL longer than the record, its rest in a CONTINUE",
       {{HLINK, longUrl}, {rec::CONTINUE, chars16(u"/rest").u16(0)}}},
      {"no moniker class id", {{HLINK, linkHead(kMoniker).fill(10)}}},
      {"a file path count past the record",
       {{HLINK, linkHead(kMoniker).raw(clsid(kFile).v).u16(0).u32(0xFFFFFFF0).str("abc")}}},
      {"a file's 16-bit part past the record",
       {{HLINK, linkHead(kMoniker).raw(fileHead(0, "a").v).u32(0x7FFFFFFF)}}},
      {"a file's 16-bit count past its part",
       {{HLINK, linkHead(kMoniker).raw(fileHead(0, "a").v).u32(8).u32(500).u16(3).u16('x')}}},
      {"a location cut short", {{HLINK, linkHead(kLocation).u32(3).u16('A')}}},
      {"a range ending before it starts",
       {{HLINK, linkHead(kLocation, range(5, 4, 1, 1)).raw(counted(u"A1").v)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t at = 0;
    // The host is made here and not through runSheet because the test needs its textBlocks count
    // after the run.
    TestHost host(sheetWith(c.records, &at));
    const XlsOptions opening{sizeof(XlsOptions), xlsOptionHyperlinks, nullptr, nullptr};
    const SheetRun run = host.runWith(at, &opening, nullptr);
    EXPECT_TRUE(run.endedCleanly);
    EXPECT_EQ(run.cells().size(), 2u);
    EXPECT_TRUE(linksOf(run).empty());
    // The two blocks are those of the two number cells, so a link must be found damaged before a
    // block is taken for its texts.
    EXPECT_EQ(host.textBlocks, 2) << "a damaged link costs no text block";
    EXPECT_EQ(host.heap.live, 0);
  }
}

// Hostile parent steps cost a bounded block.
TEST(SheetHyperlinks, ParentStepsAreBounded) {
  const auto links = linksOf(
      runRecords({{HLINK, linkHead(kMoniker).raw(file(0xFFFF, "a", u"").v)}}, xlsOptionHyperlinks));
  ASSERT_EQ(links.size(), 1u);
  std::string expected;
  // 0xFFFF steps are cut to 255, so the prefix is 765 characters where the full count would need
  // 196605.
  for (int i = 0; i < 255; ++i) expected += "..\\";
  EXPECT_EQ(links[0].target, expected + "a");
}

namespace {

// The offset of a workbook's first sheet, through the sheet list.
int32_t firstSheet(void* context, const XlsSheetInfo* sheet) {
  *static_cast<uint32_t*>(context) = sheet->offset;
  // The offset is overwritten at each call, so the first sheet's value lasts only if the listing
  // ends here. The corpus test expects this 1 back from xlsListSheets.
  return 1;
}

}  // namespace

// Merged ranges and links of real workbooks, against what a peer reader (xlrd) lists for them.
TEST(SheetLinksCorpus, AsThePeersListThem) {
  const std::string dir = corpusDir();
  if (dir.empty()) GTEST_SKIP() << kNoCorpus;
  struct Case {
    const char* path;
    std::vector<std::string> merged;  // sorted
    std::vector<std::string> links;   // in file order: range, type, target | location | text
  };
  // A link is written as its range, its type number, then target, location and text divided by
  // bars. In these rows type 0 goes with URLs and type 1 with a file path.
  const Case cases[] = {
      {"generated/libreoffice/features.xls",
       {"1-2:3-4"},
       {"5-5:1-1 0 https://example.org/page | <null> | link text"}},
      {"public/SheetJS-test_files/merge_cells.xls",
       {"1-2:1-2", "1-2:3-3", "1-2:4-4", "3-3:1-2", "4-4:1-2"},
       {}},
      {"public/apache-poi/37684-2.xls",
       {"1-1:1-3", "1-1:5-7", "118-118:9-10", "2-2:1-3", "59-59:9-10"},
       {}},
      // Link 6 keeps a second 8-bit path where the 16-bit one usually is (which the peer shows
      // as CJK characters): the 8-bit path is taken.
      {"public/SheetJS-test_files/hyperlink_stress_test_2011.xls",
       {},
       {"1-1:1-1 0 http://www.sheetjs.com | <null> | http://www.sheetjs.com",
        "2-2:1-1 0 http://oss.sheetjs.com | <null> | OSS",
        "3-3:1-1 0 http://oss.sheetjs.com | foo | OSS#foo",
        "4-4:1-1 0 mailto:dev@sheetjs.com | <null> | dev at sheetjs dot com",
        "5-5:1-1 0 mailto:dev@sheetjs.com?subject=hyperlink | <null> | dev at sheetjs.com "
        "subject hyperlink",
        "6-6:1-1 1 ..\\..\\sheetjs\\Documents\\Test.xlsx | <null> | "
        "file://localhost/Users/sheetjs/Documents/Test.xlsx",
        "7-7:1-1 0 http://sheetjs.com | <null> | http://sheetjs.com screentip foo bar baz"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto file = readFile(dir + "/" + c.path);
    ASSERT_FALSE(file.empty());
    TestHost host(file);
    const XlsOptions options{sizeof(XlsOptions),
                             xlsOptionUtf8 | xlsOptionMergedCells | xlsOptionHyperlinks, nullptr,
                             nullptr};
    uint32_t offset = 0;
    ASSERT_EQ(
        xlsListSheets(host.stream(), &host.services(), &options, firstSheet, &offset, nullptr), 1);
    const SheetRun run = host.runWith(offset, &options, nullptr);
    ASSERT_TRUE(run.endedCleanly);
    std::vector<std::string> merged = mergedOf(run);
    // Sorts as text and not by number, so "118-118:9-10" comes before "2-2:1-3". New expected
    // lists must be in that order. Links are not sorted, since their file order is part of the
    // check.
    std::sort(merged.begin(), merged.end());
    std::vector<std::string> links;
    for (const Rec& r : run.records) {
      if (r.kind != kindHyperlink) continue;
      // Unlike in linksOf the range is part of the text compared, because these links lie in
      // different cells.
      const XlsHyperlinkRecord& h = r.p.hyperlink;
      links.push_back(std::to_string(h.firstRow) + "-" + std::to_string(h.lastRow) + ":" +
                      std::to_string(h.firstColumn) + "-" + std::to_string(h.lastColumn) + " " +
                      std::to_string(h.linkType) + " " + r.link[0] + " | " + r.link[1] + " | " +
                      r.link[2]);
    }
    EXPECT_EQ(merged, c.merged);
    EXPECT_EQ(links, c.links);
    EXPECT_EQ(host.heap.live, 0);
  }
}
