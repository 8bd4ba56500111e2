// Formula cells: numeric, boolean, error and string results, and the STRING read-ahead.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sheet_fixture.h"

using namespace xlstest;

namespace {

// A tagged result: bytes 6 and 7 are 0xFF.
Bytes tagged(uint8_t kind, uint8_t value = 0) {
  // Byte 0 holds the kind and byte 2 the value. The tests below use kind 0 for a string kept in a
  // following record, 1 for a boolean, 2 for an error code and 3 for an empty result.
  return Bytes{}.u8(kind).u8(0).u8(value).u8(0).u8(0).u8(0).u8(0xFF).u8(0xFF);
}

// A FORMULA record with the given 8-byte result and a few bytes of formula data.
Bytes formula(Generation g, const Bytes& result, uint16_t column = 0, uint16_t xf = 0) {
  // With biffVersion 0 the cell head takes no XF index, so the `xf` argument has no effect there.
  Bytes b = g.biffVersion == 0 ? cellHead2(0, column) : cellHead(0, column, xf);
  b.raw(result.v);
  if (g.biffVersion == 0) return b.u8(0).u8(1).u8(0x1E);  // flags, length, a token
  // The length 3 counts the token byte and its two-byte operand, so the declared formula data ends
  // exactly at the end of the record.
  return b.u16(0).u32(0).u16(3).u8(0x1E).u16(7);
}
Bytes numberResult(double d) { return Bytes{}.f64(d); }

// The length field is one byte for biffVersion 0 and two bytes otherwise, and the option byte
// exists in BIFF8 alone. A text over 255 bytes would wrap the one-byte length.
Bytes stringRecord(Generation g, const std::string& text) {
  if (g.biffVersion == 0) return Bytes{}.u8(uint8_t(text.size())).str(text);
  Bytes b = Bytes{}.u16(uint16_t(text.size()));
  if (g.isBiff8) b.u8(0);
  return b.str(text);
}
// biffVersion 0 shares the plain FORMULA id with BIFF5 and BIFF8; versions 2 and 4 have ids of
// their own.
uint16_t formulaId(Generation g) {
  return g.biffVersion == 2 ? rec::FORMULA3 : g.biffVersion == 4 ? rec::FORMULA4 : rec::FORMULA;
}
uint16_t stringId(Generation g) { return g.biffVersion == 0 ? rec::STRING2 : rec::STRING; }
uint16_t arrayId(Generation g) { return g.biffVersion == 0 ? rec::ARRAY2 : rec::ARRAY; }

}  // namespace

TEST(Formulas, Results) {
  struct Case {
    const char* name;
    Bytes result;
    const char* text;
    uint8_t alignment;
  };
  // Numbers keep alignment 0x0A, while booleans and errors get 0x06. A boolean is TRUE for the
  // value 1 alone, and an unknown error code falls back to #N/A. The untagged bytes read
  // little-endian as the double 0x40FF000000000001: exponent 16 and mantissa 1.9375, so 1.9375 *
  // 65536 = 126976.
  const Case cases[] = {
      {"number", numberResult(3.5), "3.5", 0x0A},
      {"true", tagged(1, 1), "TRUE", 0x06},
      {"false", tagged(1, 0), "FALSE", 0x06},
      {"boolean 2", tagged(1, 2), "FALSE", 0x06},
      {"#DIV/0!", tagged(2, 0x07), "#DIV/0!", 0x06},
      {"#N/A", tagged(2, 0x2A), "#N/A", 0x06},
      {"unlisted error", tagged(2, 0x99), "#N/A", 0x06},
      {"empty result", tagged(3), "<null>", 0x0A},
      // Only bytes 6 and 7 both 0xFF make a tagged result.
      {"not tagged", Bytes{}.u8(1).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0xFF).u8(0x40), "126976", 0x0A},
  };
  for (Generation g : {kGen2, kGen3, kGen4, kGen5, kGen8}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << g.name << " " << c.name);
      CellFixture f(streamOf({{formulaId(g), formula(g, c.result, 4)}}), g);
      ASSERT_EQ(f.step(), 0);
      // Records count columns from 0 and the output from 1, so column 4 comes out as 5.
      EXPECT_EQ(f.cell().column, 5);
      EXPECT_EQ(f.text(), c.text);
      EXPECT_EQ(f.attr().alignment, c.alignment);
      EXPECT_EQ(f.followingType(), 0x0Au);
    }
  }
}

TEST(Formulas, StringResultReadsAhead) {
  for (Generation g : {kGen2, kGen3, kGen4, kGen5, kGen8}) {
    for (bool withArray : {false, true}) {
      SCOPED_TRACE(testing::Message() << g.name << (withArray ? " with ARRAY" : ""));
      BiffBuilder b;
      b.record(formulaId(g), formula(g, tagged(0)));
      if (withArray) b.record(arrayId(g), Bytes{}.fill(12));
      b.record(stringId(g), stringRecord(g, "hi there"));
      // Just the type of this record is checked, so one body serves every generation.
      b.record(rec::BLANK, cellHead(5, 0, 0).u8(0));
      CellFixture f(b, g);
      ASSERT_EQ(f.step(), 0);
      EXPECT_EQ(f.text(), "hi there");
      EXPECT_EQ(f.attr().alignment, 0x8E);
      // The STRING (and the ARRAY) were consumed; the record after them comes next.
      EXPECT_EQ(f.followingType(), 0x01u);
    }
  }
}

// A shared or table formula's range record stands between the first cell and its STRING.
TEST(Formulas, StringResultAfterARangeFormulaRecord) {
  for (uint16_t range : {uint16_t(0x04BC) /* SHRFMLA */, uint16_t(0x0236) /* TABLE */}) {
    SCOPED_TRACE(range);
    CellFixture f(streamOf({{rec::FORMULA, formula(kGen8, tagged(0))},
                            {range, Bytes{}.fill(10)},
                            {rec::STRING, stringRecord(kGen8, "shared")},
                            {rec::BLANK, cellHead(1, 0, 0)}}));
    // A single step has to pass over the range record and take the STRING, giving one finished
    // cell.
    ASSERT_EQ(f.step(), 0);
    EXPECT_EQ(f.text(), "shared");
    EXPECT_EQ(f.followingType(), 0x01u);
  }
}

TEST(Formulas, StringResultWithoutAStringRecord) {
  // The next record stays current and comes out on the next call.
  CellFixture f(streamOf(
      {{rec::FORMULA, formula(kGen8, tagged(0))}, {rec::NUMBER, cellHead(1, 0, 0).f64(2)}}));
  ASSERT_EQ(f.step(), 0);
  EXPECT_EQ(f.cell().text, nullptr);
  // Without a text the cell keeps 0x0A; the 0x8E of a text result is set when a STRING is found.
  EXPECT_EQ(f.attr().alignment, 0x0A);
  ASSERT_EQ(f.step(), 0);
  EXPECT_EQ(f.cell().row, 2);
  EXPECT_EQ(f.text(), "2");
}

TEST(Formulas, StringResultAfterAnArrayWithoutAString) {
  CellFixture f(streamOf({{rec::FORMULA, formula(kGen5, tagged(0))},
                          {rec::ARRAY, Bytes{}.fill(12)},
                          {rec::BLANK, cellHead(1, 0, 0)}}),
                kGen5);
  ASSERT_EQ(f.step(), 0);
  EXPECT_EQ(f.cell().text, nullptr);
  // The ARRAY has been consumed although no STRING came after it, but the BLANK that ended the
  // search is still to be processed.
  EXPECT_EQ(f.followingType(), 0x01u);
}

TEST(Formulas, DataEndingAfterAStringResult) {
  for (bool withArray : {false, true}) {
    SCOPED_TRACE(withArray);
    BiffBuilder b;
    b.record(rec::FORMULA, formula(kGen8, tagged(0)));
    if (withArray) b.record(rec::ARRAY, Bytes{}.fill(12));
    CellFixture f(b);
    // Running out of data during the read-ahead is no failure: the formula cell still comes out,
    // without text.
    ASSERT_EQ(f.step(), 0);
    EXPECT_EQ(f.cell().text, nullptr);
    EXPECT_EQ(f.attr().alignment, 0x0A);
    // The synthetic end of data stays current: the next call ends the sheet.
    EXPECT_EQ(f.followingType(), 0x0Au);
  }
}

TEST(Formulas, HiddenFormulaLeavesItsStringRecord) {
  CellFixture f(streamOf(
      {{rec::FORMULA, formula(kGen8, tagged(0), 3)}, {rec::STRING, stringRecord(kGen8, "x")}}));
  // Width 0 hides the column of the formula, which is index 3 in both places. The cell is still
  // produced, but no read-ahead takes place, so the STRING remains as the next record (type 0x07).
  f.ctx->columnWidths[3] = 0;
  ASSERT_EQ(f.step(), 0);
  EXPECT_EQ(f.cell().text, nullptr);
  EXPECT_EQ(f.attr().alignment, 0x0A);
  EXPECT_EQ(f.followingType(), 0x07u);
}

TEST(Formulas, StringRecordTexts) {
  struct Case {
    const char* name;
    Generation g;
    Bytes body;
    std::string text;
  };
  // A declared length is cut to what the record holds: 50 characters declared with 4 present give
  // "part". A one-byte body cannot even hold the 16-bit length and counts as an empty text.
  const Case cases[] = {
      {"BIFF8, 8-bit", kGen8, Bytes{}.u16(2).u8(0).str("ok"), "ok"},
      {"BIFF8, 16-bit", kGen8, Bytes{}.u16(2).u8(1).u16('o').u16('k'), "ok"},
      {"BIFF5 has no option byte", kGen5, Bytes{}.u16(3).str("abc"), "abc"},
      {"BIFF2", kGen2, Bytes{}.u8(3).str("abc"), "abc"},
      {"length past the record", kGen8, Bytes{}.u16(50).u8(0).str("part"), "part"},
      {"16-bit past the record", kGen8, Bytes{}.u16(50).u8(1).u16('p').u16('a'), "pa"},
      {"too short for its length", kGen8, Bytes{}.u8(5), ""},
      {"empty", kGen3, Bytes{}.u16(0), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CellFixture f(streamOf({{formulaId(c.g), formula(c.g, tagged(0))}, {stringId(c.g), c.body}}),
                  c.g);
    ASSERT_EQ(f.step(), 0);
    // An empty or truncated STRING still gives a text pointer, unlike a missing STRING, which
    // leaves it null.
    ASSERT_NE(f.cell().text, nullptr);
    EXPECT_EQ(f.text(), c.text);
    EXPECT_EQ(f.followingType(), 0x0Au);
  }
}

// A text result longer than its STRING record runs on into CONTINUE records, as a label's does.
TEST(Formulas, StringTextsContinuedInContinueRecords) {
  const auto string = [](Generation g, Bytes b) {
    return std::vector<std::pair<uint16_t, Bytes>>{{formulaId(g), formula(g, tagged(0))},
                                                   {stringId(g), b}};
  };
  // In BIFF8 each CONTINUE opens with its own option byte, so the character width can change
  // within a text: 3 + 2 + 2 characters make up the declared 7. Without UTF-8 the character 0x0416
  // comes out as its two bytes, low byte first. In the last case 3 characters plus 1 from the
  // first CONTINUE reach the declared 4, so the second CONTINUE is left as the next record.
  expectContinuedTexts({
      {"BIFF8 8-bit, then 16-bit",
       kGen8,
       0,
       string(kGen8, Bytes{}.u16(7).u8(0).str("abc")),
       {Bytes{}.u8(0).str("de"), Bytes{}.u8(1).u16(0x0416).u16('f')},
       "abcde\x16\x04"
       "f",
       "abcde\xD0\x96"
       "f"},
      {"BIFF5",
       kGen5,
       0,
       string(kGen5, Bytes{}.u16(6).str("ab\xE9")),
       {Bytes{}.str("def")},
       "ab\xE9"
       "def",
       "ab\xC3\xA9"
       "def"},
      {"more declared than continued",
       kGen8,
       0,
       string(kGen8, Bytes{}.u16(20).u8(0).str("abc")),
       {Bytes{}.u8(0).str("de")},
       "abcde",
       "abcde"},
      {"more continued than declared",
       kGen8,
       0,
       string(kGen8, Bytes{}.u16(4).u8(0).str("abc")),
       {Bytes{}.u8(0).str("de"), Bytes{}.u8(0).str("xyz")},
       "abcd",
       "abcd",
       kContinueId},
  });
}

TEST(Formulas, StringResultKeepsAFormatFillBit) {
  // A cell format with the fill bit: no text marker.
  CellFixture f(streamOf({{rec::XF, xfBody8(0, 0, 0x24)},  // fill, bottom
                          {rec::FORMULA, formula(kGen8, tagged(0))},
                          {rec::STRING, stringRecord(kGen8, "ab")}}));
  ASSERT_EQ(f.step(), 0);
  EXPECT_EQ(f.text(), "ab");
  // 0x1E lacks the 0x80 bit that is part of the usual 0x8E of texts.
  EXPECT_EQ(f.attr().alignment, 0x1E);
}

TEST(Formulas, ShortRecordProducesNothing) {
  CellFixture f(
      streamOf({{rec::FORMULA, cellHead(0, 0, 0).u32(0)}, {rec::BLANK, cellHead(1, 0, 0)}}));
  // Four bytes after the cell head cannot hold the 8-byte result. The step returns 1 instead of 0,
  // and the short record is consumed, so the BLANK comes next.
  EXPECT_EQ(f.step(), 1);
  EXPECT_EQ(f.followingType(), 0x01u);
}
