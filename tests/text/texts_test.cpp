// The texts of whole workbooks: those of code page 1200 workbooks before BIFF8.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "biff_builder.h"
#include "test_host.h"

namespace xlstest {
namespace {

constexpr uint16_t kCodePage = 0x0042;

Bytes utf16(std::u16string_view s) {
  Bytes b;
  for (const char16_t c : s) b.u16(uint16_t(c));
  return b;
}

// A workbook whose first sheet holds the given cell records; the globals (BIFF5, BIFF8) hold
// `globals` after the code page.
struct Book {
  std::vector<uint8_t> bytes;
  uint32_t sheet = 0;
};
Book book(Biff g, int32_t codePage, const std::vector<std::pair<uint16_t, Bytes>>& globals,
          const std::vector<std::pair<uint16_t, Bytes>>& cells) {
  BiffBuilder b;
  b.bof(g, Substream::globals);
  if (codePage >= 0) b.record(kCodePage, Bytes{}.u16(uint16_t(codePage)));
  for (const auto& [id, body] : globals) b.record(id, body);
  b.eof();
  const uint32_t sheet = b.offset();
  b.bof(g, Substream::worksheet);
  for (const auto& [id, body] : cells) b.record(id, body);
  b.eof();
  return {b.bytes(), sheet};
}

// The text of cell A1.
std::string cellText(const Book& book) {
  TestHost host(book.bytes);
  const SheetRun run = host.run(book.sheet);
  EXPECT_EQ(host.heap.live, 0);
  const Rec* cell = run.cellAt(1, 1);
  return cell == nullptr ? "<no cell>" : cell->hasText ? cell->text : "<null>";
}

// LABEL of BIFF3 to BIFF7: 8-bit characters behind a byte count.
Bytes label5(const Bytes& bytes) {
  return Bytes{}.u16(0).u16(0).u16(0).u16(uint16_t(bytes.size())).raw(bytes.v);
}

// XF of font 0 and format `format`.
Bytes xf5(uint16_t format) {
  return Bytes{}.u16(0).u16(format).u16(0x0001).u8(0x20).u8(0).fill(12);
}

TEST(CodePage1200, TextsAreUtf16WhenTheirBytesSaySo) {
  struct Case {
    const char* name;
    Bytes stored;
    const char* shown;  // 16-bit characters reduced to their non-zero bytes
  };
  const Case cases[] = {
      {"ASCII, even", Bytes{}.str("tab\there"), "tab\there"},
      {"ASCII, odd", Bytes{}.str("line1\nline2"), "line1\nline2"},
      {"Latin-1 as UTF-16", utf16(u"caf\u00E9"), "caf\xE9"},
      {"Cyrillic as UTF-16", utf16(u"\u0420\u0443\u0441"), " \004C\004A\004"},
      {"Japanese as UTF-16", utf16(u"\u65E5\u672C"), "\345e,g"},
      // Printable ASCII bytes of even length: read as 8-bit, though they may be "中".
      {"ambiguous", utf16(u"\u4E2D"), "-N"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Book b = book(Biff::v5, 1200, {}, {{rec::LABEL, label5(c.stored)}});
    EXPECT_EQ(cellText(b), c.shown);
  }
}

TEST(CodePage1200, FormatsStringsAndRichTextsAreUtf16Too) {
  // «[$¥-411]#,##0» was cut at its first character.
  const Bytes yen = utf16(u"[$\u00A5-411]#,##0");
  Bytes format = Bytes{}.u16(164).u8(uint8_t(yen.size())).raw(yen.v);
  // A formula with a string result, the STRING record after it.
  Bytes formula = Bytes{}.u16(0).u16(1).u16(0).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u16(0xFFFF);
  formula.u16(0).u32(0);
  const Bytes russian = utf16(u"\u0420\u0443\u0441");
  // RSTRING "ab日本語" with runs (0, font 1) and (3, font 5), which count characters.
  const Bytes rich = utf16(u"ab\u65E5\u672C\u8A9E");
  Bytes rstring = Bytes{}.u16(0).u16(2).u16(0).u16(uint16_t(rich.size())).raw(rich.v);
  rstring.u8(2).u8(0).u8(1).u8(3).u8(5);
  BiffBuilder b;
  b.bof(Biff::v5, Substream::globals).record(kCodePage, Bytes{}.u16(1200));
  for (uint16_t weight : {400, 400, 400, 400, 700}) {
    b.record(rec::FONT2,
             Bytes{}.u16(200).u16(0).u16(0x7FFF).u16(weight).u16(0).u32(0).u8(1).str("A"));
  }
  b.record(rec::FORMAT, format).record(rec::XF, xf5(164)).eof();
  const uint32_t sheet = b.offset();
  b.bof(Biff::v5, Substream::worksheet)
      .record(rec::NUMBER, body8::number(0, 0, 0, 1000))
      .record(rec::FORMULA, formula)
      .record(rec::STRING, Bytes{}.u16(uint16_t(russian.size())).raw(russian.v))
      .record(rec::RSTRING, rstring)
      .eof();
  struct Expected {
    int32_t column;
    const char* shown;
  };
  const Expected expected[] = {
      {1, "\2451,000"},
      {2, " \004C\004A\004"},
      {3, "ab\345e,g\x9E\x8A"},
  };
  TestHost host(b.bytes());
  const SheetRun run = host.run(sheet);
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.column);
    const Rec* cell = run.cellAt(1, e.column);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text, e.shown);
  }
  // The first run covers three of the five characters, the last two: font 1, not the bold 5
  // that a count of ten would give the last run.
  ASSERT_NE(run.cellAt(1, 3), nullptr);
  EXPECT_EQ(run.cellAt(1, 3)->p.cell.attr.font.bold, 0);
}

}  // namespace
}  // namespace xlstest
