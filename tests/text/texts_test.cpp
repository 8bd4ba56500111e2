// The texts of whole workbooks with and without UTF-8: code pages, 16-bit characters and
// surrogates, shared strings over CONTINUE records, face names, double-byte code pages with and
// without the host's converter, and the texts of code page 1200 workbooks before BIFF8.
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

// The text of cell A1, opened with `flags`.
std::string cellText(const Book& book, uint32_t flags, XlsCodePageDecoder decoder = nullptr) {
  TestHostOptions options;
  options.optionFlags = flags;
  options.decodeCodePage = decoder;
  TestHost host(book.bytes, options);
  const SheetRun run = host.run(book.sheet);
  EXPECT_EQ(host.heap.live, 0);
  const Rec* cell = run.cellAt(1, 1);
  return cell == nullptr ? "<no cell>" : cell->hasText ? cell->text : "<null>";
}

// LABEL of BIFF3 to BIFF7: 8-bit characters behind a byte count.
Bytes label5(std::string_view bytes) {
  return Bytes{}.u16(0).u16(0).u16(0).u16(uint16_t(bytes.size())).str(bytes);
}
Bytes label5(const Bytes& bytes) {
  return Bytes{}.u16(0).u16(0).u16(0).u16(uint16_t(bytes.size())).raw(bytes.v);
}

TEST(CodePages, EightBitTextsConvertFromTheWorkbooksCodePage) {
  struct Case {
    int32_t codePage;  // -1: no CODEPAGE record
    const char* stored;
    const char* shown;
  };
  const Case cases[] = {
      {437, "\x80\xB0\xE1", "Ç░ß"},
      {850, "\x9B\xD5", "øı"},
      {866, "\x80\xAF\xE0", "Апр"},
      {874, "\xA1\x80\xDB", "ก€\uFFFD"},  // unassigned
      {1250, "\x8A\xB9", "Šą"},
      {1251, "\xCF\xF0\xE8\x88", "При€"},
      {1252, "\x80\x81\x9F\xE9", "€\u0081Ÿé"},  // 0x81 keeps its C1 code point
      {1253, "\xC1\xE2", "Αβ"},
      {1254, "\xD0\xFE", "Ğş"},
      {1255, "\xE0\xF9", "אש"},
      {1256, "\xC7\xE1", "ال"},
      {1257, "\xC0\xE0", "Ąą"},
      {1258, "\xC3\xF5", "Ăơ"},
      {10000, "\x80\xDB", "Ä€"},
      {32768, "\x80\xDB", "Ä€"},
      {10007, "\x80\xDF", "Ая"},
      {864, "%\xA3", "%£"},  // ASCII below 0x80
      {-1, "\x80", "€"},
      {15642, "\x80", "€"},  // none, unknown: 1252
      {1251, "plain ASCII text", "plain ASCII text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codePage);
    const Book b = book(Biff::v5, c.codePage, {}, {{rec::LABEL, label5(c.stored)}});
    EXPECT_EQ(cellText(b, xlsOptionUtf8), c.shown);
    EXPECT_EQ(cellText(b, 0), c.stored);  // single-byte texts stay as stored
  }
}

TEST(CodePages, Biff3SheetsKeepTheirCodePageInTheSheet) {
  BiffBuilder b;
  b.bof(Biff::v3).record(kCodePage, Bytes{}.u16(1251)).record(rec::LABEL, label5("\xCF\xF0\xE8"));
  const Book biff3{b.eof().bytes(), 0};
  EXPECT_EQ(cellText(biff3, xlsOptionUtf8), "При");
  EXPECT_EQ(cellText(biff3, 0), "\xCF\xF0\xE8");
}

// LABEL of BIFF8: a character count, the option byte, the characters.
Bytes label8(std::u16string_view s, bool wide) {
  Bytes b = Bytes{}.u16(0).u16(0).u16(0).u16(uint16_t(s.size())).u8(wide ? 1 : 0);
  if (wide) return b.raw(utf16(s).v);
  for (const char16_t c : s) b.u8(uint8_t(c));
  return b;
}

TEST(SixteenBitTexts, ConvertWithSurrogatePairsJoined) {
  struct Case {
    std::u16string_view stored;
    bool wide;
    const char* shown;
  };
  const Case cases[] = {
      {u"caf\u00E9", false, "café"},  // compressed: Latin-1
      {u"\u0416\u20AC", true, "Ж€"},
      {u"abcdefghi\u0416", true, "abcdefghiЖ"},  // past a run of ASCII
      {u"\U0001F600!", true, "😀!"},
      {u"\xD83Dx", true, "\uFFFDx"},             // lone high surrogate
      {u"\xDE00", true, "\uFFFD"},               // lone low surrogate
      {u"a\xD83D", true, "a\uFFFD"},             // high surrogate at the end
      {u"\xD83D\xD83D\xDE00", true, "\uFFFD😀"},  // high, then a pair
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    const Book b = book(Biff::v8, -1, {}, {{rec::LABEL, label8(c.stored, c.wide)}});
    EXPECT_EQ(cellText(b, xlsOptionUtf8), c.shown);
  }
}

// An SST of two strings over an SST record and one CONTINUE record: `first` is the first string
// up to the record boundary, `continued` the CONTINUE record's data, then "ok".
Book sstBook(uint16_t count, const Bytes& first, const Bytes& continued) {
  Bytes sst = Bytes{}.u32(2).u32(2).u16(count).raw(first.v);
  Bytes cont = continued;
  cont.u16(2).u8(0).str("ok");
  BiffBuilder b;
  b.bof(Biff::v8, Substream::globals).record(rec::SST, sst).record(rec::CONTINUE, cont).eof();
  const uint32_t sheet = b.offset();
  b.bof(Biff::v8, Substream::worksheet)
      .record(rec::LABELSST, body8::labelSst(0, 0, 0, 0))
      .record(rec::LABELSST, body8::labelSst(0, 1, 0, 1))
      .eof();
  return {b.bytes(), sheet};
}

TEST(SharedStrings, ContinuedTextsConvertAcrossRecords) {
  struct Case {
    const char* name;
    uint16_t count;
    Bytes first;      // option byte and characters in the SST record
    Bytes continued;  // option byte and characters in the CONTINUE record
    const char* shown;
  };
  const Case cases[] = {
      {"16-bit, then 8-bit", 4, Bytes{}.u8(1).raw(utf16(u"\u0416a").v), Bytes{}.u8(0).str("bc"),
       "Жabc"},
      {"8-bit, then 16-bit", 3, Bytes{}.u8(0).str("ab"), Bytes{}.u8(1).raw(utf16(u"\u0416").v),
       "abЖ"},
      {"a surrogate pair split", 2, Bytes{}.u8(1).u16(0xD83D), Bytes{}.u8(1).u16(0xDE00), "😀"},
      {"a high surrogate, then 8-bit", 2, Bytes{}.u8(1).u16(0xD83D), Bytes{}.u8(0).str("x"),
       "\uFFFDx"},
      // The record boundary splits Ж (16 04): its first byte ends the SST record.
      {"a character split", 3, Bytes{}.u8(1).u16('a').u8(0x16), Bytes{}.u8(1).u8(0x04).u16('b'),
       "aЖb"},
      {"a character split, then 8-bit", 3, Bytes{}.u8(1).u16('a').u8(0x16), Bytes{}.u8(0).str("b"),
       "a\uFFFDb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Book b = sstBook(c.count, c.first, c.continued);
    TestHostOptions options;
    options.optionFlags = xlsOptionUtf8;
    TestHost host(b.bytes, options);
    const SheetRun run = host.run(b.sheet);
    ASSERT_NE(run.cellAt(1, 1), nullptr);
    ASSERT_NE(run.cellAt(1, 2), nullptr);
    EXPECT_EQ(run.cellAt(1, 1)->text, c.shown);
    EXPECT_EQ(run.cellAt(1, 2)->text, "ok");  // the string after it is read where it starts
    EXPECT_EQ(host.heap.live, 0);
  }
}

// BIFF8 FONT with a 16-bit name; BIFF5 FONT with an 8-bit one.
Bytes font8(std::u16string_view name) {
  Bytes b = Bytes{}.u16(200).u16(0).u16(0x7FFF).u16(400).u16(0).u8(0).u8(0).u8(0).u8(0);
  return b.u8(uint8_t(name.size())).u8(1).raw(utf16(name).v);
}
Bytes font5(std::string_view name) {
  Bytes b = Bytes{}.u16(200).u16(0).u16(0x7FFF).u16(400).u16(0).u8(0).u8(0).u8(0).u8(0);
  return b.u8(uint8_t(name.size())).str(name);
}
// XF of font 0 and format `format`.
Bytes xf8() { return body8::xf(0); }
Bytes xf5(uint16_t format = 0) {
  return Bytes{}.u16(0).u16(format).u16(0x0001).u8(0x20).u8(0).fill(12);
}

std::string faceOf(const Book& b, uint32_t flags) {
  TestHostOptions options;
  options.optionFlags = flags;
  TestHost host(b.bytes, options);
  const SheetRun run = host.run(b.sheet);
  const Rec* cell = run.cellAt(1, 1);
  if (cell == nullptr || cell->p.cell.attr.font.present == 0) return "<no font>";
  const char* face = cell->p.cell.attr.font.faceName;
  return std::string(face, strnlen(face, sizeof cell->p.cell.attr.font.faceName));
}

TEST(FaceNames, CutAtACharacterBoundaryWithRoomForTheNul) {
  std::u16string zhe16(16, u'\u0416'), ri11(11, u'\u65E5');
  std::string zhe15, ri10;
  for (int i = 0; i < 15; ++i) zhe15 += "Ж";
  for (int i = 0; i < 10; ++i) ri10 += "日";
  struct Case {
    std::u16string name;
    const char* shown;
  };
  const Case cases[] = {
      {u"Arial", "Arial"},
      {zhe16, zhe15.c_str()},  // 32 bytes: the last character leaves room for the NUL
      {ri11, ri10.c_str()},    // 33 bytes: cut inside the eleventh character
      {std::u16string(32, u'a'), "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    const Book b = book(Biff::v8, -1, {{rec::FONT2, font8(c.name)}, {rec::XF, xf8()}},
                        {{rec::LABEL, label8(u"x", false)}});
    EXPECT_EQ(faceOf(b, xlsOptionUtf8), c.shown);
  }
  // Without UTF-8, 32 characters fill the field without a NUL.
  const Book full =
      book(Biff::v8, -1, {{rec::FONT2, font8(std::u16string(32, u'a'))}, {rec::XF, xf8()}},
           {{rec::LABEL, label8(u"x", false)}});
  EXPECT_EQ(faceOf(full, 0), std::string(32, 'a'));
  // Before BIFF8 the name is in the code page.
  const Book cyrillic =
      book(Biff::v5, 1251, {{rec::FONT2, font5("\xC0\xF0\xE8\xE0\xEB")}, {rec::XF, xf5()}},
           {{rec::LABEL, label5("x")}});
  EXPECT_EQ(faceOf(cyrillic, xlsOptionUtf8), "Ариал");
}

int32_t failingDecoder(void*, uint32_t, const uint8_t*, uint32_t, char*, uint32_t) { return -1; }
int32_t boastingDecoder(void*, uint32_t, const uint8_t*, uint32_t, char*, uint32_t capacity) {
  return int32_t(capacity + 1);
}
int32_t garbageDecoder(void*, uint32_t, const uint8_t*, uint32_t, char* out, uint32_t) {
  out[0] = '\xFF';
  return 1;
}

TEST(DoubleByteCodePages, TheHostConvertsOrEachCharacterIsReplaced) {
  // "A漢字" in code page 932: A, then two lead bytes with their trail bytes.
  const Book kanji = book(Biff::v5, 932, {}, {{rec::LABEL, label5("A\x8A\xBF\x8E\x9A")}});
  EXPECT_EQ(cellText(kanji, xlsOptionUtf8, iconvCodePageDecoder), "A漢字");
  EXPECT_EQ(cellText(kanji, xlsOptionUtf8), "A\uFFFD\uFFFD");
  EXPECT_EQ(cellText(kanji, xlsOptionUtf8, failingDecoder), "A\uFFFD\uFFFD");
  EXPECT_EQ(cellText(kanji, xlsOptionUtf8, boastingDecoder), "A\uFFFD\uFFFD");
  EXPECT_EQ(cellText(kanji, xlsOptionUtf8, garbageDecoder), "A\uFFFD\uFFFD");
  EXPECT_EQ(cellText(kanji, 0), "A\x8A\xBF\x8E\x9A");
  // A text whose conversion may pass the room kept on the stack converts in a block of its own.
  std::string stored, shown;
  for (int i = 0; i < 400; ++i) {
    stored += "\x8A\xBF";
    shown += "漢";
  }
  const Book longer = book(Biff::v5, 932, {}, {{rec::LABEL, label5(stored)}});
  EXPECT_EQ(cellText(longer, xlsOptionUtf8, iconvCodePageDecoder), shown);

  struct Case {
    int32_t codePage;
    const char* stored;
    const char* shown;  // without the converter
  };
  const Case cases[] = {
      {932, "\xB1", "\uFFFD"},           // a half-width katakana: one byte
      {932, "\x83\x5C!", "\uFFFD!"},     // a trail byte in the ASCII range belongs to its lead
      {932, "\x8A", "\uFFFD"},           // a lead byte that ends the text
      {936, "\xB0\xA1 ", "\uFFFD "},     //
      {949, "\xB0\xA1\x20", "\uFFFD "},  //
      {950, "\xA4\x40\x8A\x20", "\uFFFD\uFFFD "},  // a lead byte before a byte no trail can be
      {932, "ASCII only", "ASCII only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    const Book b = book(Biff::v5, c.codePage, {}, {{rec::LABEL, label5(c.stored)}});
    EXPECT_EQ(cellText(b, xlsOptionUtf8), c.shown);
    EXPECT_EQ(cellText(b, xlsOptionUtf8, failingDecoder), c.shown);
  }
}

TEST(CodePage1200, TextsAreUtf16WhenTheirBytesSaySo) {
  struct Case {
    const char* name;
    Bytes stored;
    const char* single;  // the four-entry form: 16-bit characters reduced to non-zero bytes
    const char* utf8;
  };
  const Case cases[] = {
      {"ASCII, even", Bytes{}.str("tab\there"), "tab\there", "tab\there"},
      {"ASCII, odd", Bytes{}.str("line1\nline2"), "line1\nline2", "line1\nline2"},
      {"Latin-1 as UTF-16", utf16(u"caf\u00E9"), "caf\xE9", "café"},
      {"Cyrillic as UTF-16", utf16(u"\u0420\u0443\u0441"), " \004C\004A\004", "Рус"},
      {"Japanese as UTF-16", utf16(u"\u65E5\u672C"), "\345e,g", "日本"},
      // Printable ASCII bytes of even length: read as 8-bit, though they may be "中".
      {"ambiguous", utf16(u"\u4E2D"), "-N", "-N"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Book b = book(Biff::v5, 1200, {}, {{rec::LABEL, label5(c.stored)}});
    EXPECT_EQ(cellText(b, 0), c.single);
    EXPECT_EQ(cellText(b, xlsOptionUtf8), c.utf8);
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
    const char* single;
    const char* utf8;
  };
  const Expected expected[] = {
      {1, "\2451,000", "¥1,000"},
      {2, " \004C\004A\004", "Рус"},
      {3, "ab\345e,g\x9E\x8A", "ab日本語"},
  };
  for (uint32_t flags : {0u, uint32_t{xlsOptionUtf8}}) {
    TestHostOptions options;
    options.optionFlags = flags;
    TestHost host(b.bytes(), options);
    const SheetRun run = host.run(sheet);
    for (const Expected& e : expected) {
      SCOPED_TRACE(e.column);
      const Rec* cell = run.cellAt(1, e.column);
      ASSERT_NE(cell, nullptr);
      EXPECT_EQ(cell->text, flags != 0 ? e.utf8 : e.single);
    }
    // The first run covers three of the five characters, the last two: font 1, not the bold 5
    // that a count of ten would give the last run.
    ASSERT_NE(run.cellAt(1, 3), nullptr);
    EXPECT_EQ(run.cellAt(1, 3)->p.cell.attr.font.bold, 0);
  }
}

}  // namespace
}  // namespace xlstest
