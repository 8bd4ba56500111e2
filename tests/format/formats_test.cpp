// The FORMAT handler: the format code map, the custom format table and the cell format lookup.
#include <string>

#include "biff_builder.h"
#include "format_fixture.h"

namespace xlstest {
namespace {

// BIFF8 FORMAT body: index, 16-bit length, option byte, characters.
std::vector<uint8_t> biff8(uint16_t index, std::string_view text) {
  // The length field counts characters and is 16 bits wide here. Option byte 0 marks one byte per
  // character, so the text follows as it stands.
  return Bytes().u16(index).u16(uint16_t(text.size())).u8(0).str(text).v;
}
// Option byte 1 marks 16-bit characters, and the length still counts characters, not bytes: "0.0"
// gives a count of 3 followed by 6 bytes.
std::vector<uint8_t> biff8Wide(uint16_t index, std::initializer_list<uint16_t> chars) {
  Bytes b;
  b.u16(index).u16(uint16_t(chars.size())).u8(1);
  for (uint16_t c : chars) b.u16(c);
  return b.v;
}
// BIFF5 and BIFF4: index, 8-bit length, characters. BIFF2/3: 8-bit length, characters.
std::vector<uint8_t> biff5(uint16_t index, std::string_view text) {
  // The cast keeps only the low 8 bits of the size, so a text over 255 characters would get a
  // wrong length; the 300-character case goes through biff8 instead.
  return Bytes().u16(index).u8(uint8_t(text.size())).str(text).v;
}
std::vector<uint8_t> biff2(std::string_view text) {
  return Bytes().u8(uint8_t(text.size())).str(text).v;
}

// Both fields matter together: BIFF5 is version 8 with isBiff8 false, while 4, 2 and 0 stand for
// BIFF4, BIFF3 and BIFF2. Set them before the first record is handled.
void useGeneration(FormatContext& f, uint8_t biffVersion, bool isBiff8) {
  f.ctx->biffVersion = biffVersion;
  f.ctx->isBiff8 = isBiff8;
}

TEST(FormatTable, BuiltinIndexCodes) {
  FormatContext f;
  xlsLoadBuiltinFormatCodes(f.ctx);
  EXPECT_EQ(f.ctx->formatCodeCount, 50);
  // The position is the map index and the value is the code. Codes can repeat (indexes 45 and 47
  // both give 26), and a negative code is the [Red] variant of its positive twin, as at indexes 5
  // and 6.
  const int32_t expected[50] = {
      0, 1, 2, 3, 4, 5, -5, 6, -6, 7, 8, 9, 22, 23,  10, 11,  12, 13, 14, 15, 16, 17, 18, 0,  0,
      0, 0, 0, 0, 0, 0, 0,  0, 0,  0, 0, 0, 20, -20, 21, -21, 33, 31, 34, 32, 26, 27, 26, 48, 0};
  for (int i = 0; i < 50; ++i) EXPECT_EQ(f.ctx->formatCodes[i], expected[i]) << "index " << i;
}

TEST(FormatTable, Biff8CustomIndexesTakeTheirOwnEntry) {
  FormatContext f;
  xlsLoadBuiltinFormatCodes(f.ctx);
  // Custom record indexes start at 164 and land right after the 50 built-in entries, so entry =
  // index - 114. "0.0" equals a built-in text and gets code 29 without using a custom format.
  f.format(biff8(164, "0.0"));
  f.format(biff8(165, "0.0000"));
  f.format(biff8(5, "0.0000"));  // a built-in index: ignored
  EXPECT_EQ(f.ctx->formatCodes[50], 29);
  // Custom codes are handed out in order of arrival from 164 and are unrelated to the record's
  // index: index 165 gets code 164 because index 164 needed none.
  EXPECT_EQ(f.ctx->formatCodes[51], 164);
  EXPECT_EQ(f.ctx->formatCodes[5], 5);
  EXPECT_EQ(f.ctx->formatCodeCount, 52);
  ASSERT_EQ(f.ctx->customFormatCount, 1);
  EXPECT_STREQ(f.ctx->customFormats[0].formatText, "0.0000");
  EXPECT_EQ(f.ctx->customFormats[0].formatLength, 6);
  EXPECT_EQ(f.ctx->customFormats[0].formatCode, 164);
  EXPECT_EQ(f.ctx->nextCustomCode, 165);

  // Gaps between the indexes and indexes past 255 keep their places.
  f.format(biff8(170, "0.00000"));
  f.format(biff8(300, "General"));
  f.format(biff8(625, "#,##0"));  // the last entry of the map
  f.format(biff8(626, "0"));      // past the map: ignored
  EXPECT_EQ(f.ctx->formatCodes[56], 165);
  EXPECT_EQ(f.ctx->formatCodes[186], 0);
  EXPECT_EQ(f.ctx->formatCodes[511], 3);
  // The count is the highest filled entry plus one, not the number of records taken: index 625
  // fills entry 511, while the gaps stay 0.
  EXPECT_EQ(f.ctx->formatCodeCount, 512);
  EXPECT_EQ(xlsFormatCodeOf(f.ctx, 56), 165);
  EXPECT_EQ(xlsFindCustomFormat(f.ctx, 165)->formatText, std::string("0.00000"));
}

TEST(FormatTable, EveryBuiltinTextGetsItsCode) {
  struct Case {
    const char* text;
    int32_t code;
  };
  const Case cases[] = {
      {"General", 0},
      {"0", 1},
      {"d-mmm-yy", 11},
      {"$#,##0 ;[Red]($#,##0)", -5},
      {"\"$\"#,##0.00_);[Red]\\(\"$\"#,##0.00\\)", -6},
      {"#,##0.00_);[Red]\\(#,##0.00\\)", -21},
      {"h:mm:ss\\ AM/PM", 15},
      {"#\\ ??", 23},
      {"[h]:mm:ss", 27},
      {"_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)", 32},
      {"d\\-mmm\\.", 45},
      {";;;", 999},
  };
  // A fresh context for each text keeps entry 50 and the custom count free of earlier cases.
  for (const Case& c : cases) {
    FormatContext f;
    f.format(biff8(164, c.text));
    EXPECT_EQ(f.ctx->formatCodes[50], c.code) << c.text;
    EXPECT_EQ(f.ctx->customFormatCount, 0) << c.text;
  }
}

// Texts a built-in code would show otherwise than they read stay custom formats, shown as
// written.
TEST(FormatTable, TextsTheBuiltInCodesWouldShowOtherwise) {
  struct Case {
    const char* text;
    double value;
    const char* shown;
  };
  // Each text is close to a built-in one but differs in the result. Code 11 belongs to "d-mmm-yy",
  // for instance, and would lose the leading zero that "dd-mmm-yy" asks for in "05-Mar-96".
  const Case cases[] = {
      {"00000", 123, "00123"},           {"dd", 35129, "05"},
      {"dd-mmm-yy", 35129, "05-Mar-96"}, {"dd\\-mmm\\-yy", 35129, "05-Mar-96"},
      {"\"$\"#,##0.00", -1.2, "-$1.20"}, {"\"$\"#,##0.000", 1234.5, "$1,234.500"},
  };
  for (const Case& c : cases) {
    FormatContext f;
    f.format(biff8(164, c.text));
    EXPECT_EQ(f.ctx->formatCodes[50], 164) << c.text;
    XlsCellRecord cell{};
    const char* shown = xlsFormatValue(f.ctx, &cell, 164, c.value, 1920, 0);
    ASSERT_NE(shown, nullptr) << c.text;
    EXPECT_STREQ(shown, c.shown) << c.text;
  }
}

// One differs from "General" by case, the other from "0.00" by a trailing space. Neither may be
// folded into the built-in code, so they take codes 164 and 165.
TEST(FormatTable, ComparisonIsExactAndWithCase) {
  FormatContext f;
  f.format(biff8(164, "general"));
  f.format(biff8(165, "0.00 "));
  EXPECT_EQ(f.ctx->formatCodes[50], 164);
  EXPECT_EQ(f.ctx->formatCodes[51], 165);
  EXPECT_EQ(f.ctx->customFormatCount, 2);
}

TEST(FormatTable, OlderGenerationsFillTheMapInRecordOrder) {
  // BIFF4 (the index field is not read), BIFF3 and BIFF2.
  for (uint8_t version : {4, 2, 0}) {
    FormatContext f;
    useGeneration(f, version, false);
    for (const char* text : {"General", "0.00", "#,##0", "yyyy"}) {
      // 0x1234 is a deliberately useless index: if it were read, it would fall far outside the 512
      // entries and nothing would be stored.
      f.format(version == 4 ? biff5(0x1234, text) : biff2(text));
    }
    EXPECT_EQ(f.ctx->formatCodes[0], 0) << int(version);
    EXPECT_EQ(f.ctx->formatCodes[1], 2) << int(version);
    EXPECT_EQ(f.ctx->formatCodes[2], 3) << int(version);
    EXPECT_EQ(f.ctx->formatCodes[3], 164) << int(version);
    // "General" has code 0, the same as an unfilled entry, so only the count of 4 shows that the
    // first record took its place.
    EXPECT_EQ(f.ctx->formatCodeCount, 4) << int(version);
    EXPECT_STREQ(f.ctx->customFormats[0].formatText, "yyyy");
  }
}

TEST(FormatTable, FormatIndexZeroIsAlwaysGeneral) {
  FormatContext f;
  useGeneration(f, 4, false);
  f.format(biff5(0, "0.00"));
  // The map does store code 2 in entry 0; it is the lookup that overrides it with General. Read
  // codes through xlsFormatCodeOf, which also answers 0 for indexes outside 0 to 511.
  EXPECT_EQ(f.ctx->formatCodes[0], 2);
  EXPECT_EQ(xlsFormatCodeOf(f.ctx, 0), 0);
  EXPECT_EQ(xlsFormatCodeOf(f.ctx, 1), 0) << "an entry never filled is General";
  EXPECT_EQ(xlsFormatCodeOf(f.ctx, -1), 0);
  EXPECT_EQ(xlsFormatCodeOf(f.ctx, 512), 0);
  EXPECT_EQ(xlsFormatCodeOf(f.ctx, 70000), 0);
}

// Unlike BIFF4, BIFF5 does use the index field, with the same mapping as BIFF8: 164 goes to entry
// 50.
TEST(FormatTable, Biff5HasAnEightBitLength) {
  FormatContext f;
  useGeneration(f, 8, false);
  f.format(biff5(164, "0.0%"));
  f.format(biff5(165, "0.0%x"));
  EXPECT_EQ(f.ctx->formatCodes[50], 28);
  EXPECT_EQ(f.ctx->formatCodes[51], 164);
  EXPECT_STREQ(f.ctx->customFormats[0].formatText, "0.0%x");
}

TEST(FormatTable, Biff8SixteenBitCharacters) {
  FormatContext f;
  // "0.0" stored with 16-bit characters is still the built-in text.
  f.format(biff8Wide(164, {'0', '.', '0'}));
  EXPECT_EQ(f.ctx->formatCodes[50], 29);
  // A euro sign (U+20AC) keeps its non-zero bytes; Latin-1 characters keep their byte.
  f.format(biff8Wide(165, {0x20AC, ' ', '0', 0xE9}));
  ASSERT_EQ(f.ctx->customFormatCount, 1);
  // U+20AC is stored low byte first as AC 20, and the zero high bytes of the other three
  // characters are dropped. Four characters thus become five bytes, and formatLength counts bytes.
  EXPECT_EQ(std::string(f.ctx->customFormats[0].formatText), "\xAC\x20 0\xE9");
  EXPECT_EQ(f.ctx->customFormats[0].formatLength, 5);
}

TEST(FormatTable, TextsAreBoundedByTheRecordAnd255Characters) {
  FormatContext f;
  // A length beyond the record: the characters that are there.
  f.place(0x041E, Bytes().u16(164).u16(40).u8(0).str("0.00").v);
  ASSERT_EQ(xlsHandleFormat(f.ctx), 0);
  EXPECT_EQ(f.ctx->formatCodes[50], 2);
  // A 16-bit text whose last character is cut in half.
  f.place(0x041E, Bytes().u16(165).u16(3).u8(1).u16('a').u16('b').u8('c').v);
  ASSERT_EQ(xlsHandleFormat(f.ctx), 0);
  EXPECT_STREQ(f.ctx->customFormats[0].formatText, "ab");
  // 300 characters: 255 are kept.
  const std::string longText(300, 'x');
  f.format(biff8(166, longText));
  EXPECT_EQ(f.ctx->customFormats[1].formatText, longText.substr(0, 255));
  EXPECT_EQ(f.ctx->customFormats[1].formatLength, 255);
  // Too short for its header fields: ignored.
  f.format({0xA7});
  f.format(Bytes().u16(167).u16(1).v);
  EXPECT_EQ(f.ctx->formatCodes[53], 0);
  EXPECT_EQ(f.ctx->customFormatCount, 2);
}

TEST(FormatTable, SixHundredRecordsStopAtTheMapsEnd) {
  for (bool biff8Records : {true, false}) {
    FormatContext f;
    if (biff8Records) {
      xlsLoadBuiltinFormatCodes(f.ctx);
    } else {
      useGeneration(f, 4, false);
    }
    for (int i = 0; i < 600; ++i) {
      // The quoted number makes each text distinct and unlike a built-in one, so every accepted
      // record needs its own custom format.
      const std::string text = "0.0\"" + std::to_string(i) + "\"";
      f.format(biff8Records ? biff8(uint16_t(164 + i), text) : biff5(0, text));
    }
    // BIFF8 records start at entry 50 and leave room for 462, the last being index 625. BIFF4
    // records start at entry 0 and fill all 512. Later records must not add custom formats either.
    const int32_t customs = biff8Records ? 512 - 50 : 512;
    EXPECT_EQ(f.ctx->formatCodeCount, 512);
    ASSERT_EQ(f.ctx->customFormatCount, customs);
    EXPECT_EQ(f.ctx->formatCodes[511], 164 + customs - 1);
    EXPECT_EQ(std::string(xlsFindCustomFormat(f.ctx, 164 + customs - 1)->formatText),
              "0.0\"" + std::to_string(customs - 1) + "\"");
    EXPECT_EQ(xlsFindCustomFormat(f.ctx, 164 + customs), nullptr);
    EXPECT_EQ(xlsFindCustomFormat(f.ctx, 163), nullptr);
  }
}

TEST(FormatTable, RepeatedIndexesCannotGrowTheTableWithoutBound) {
  FormatContext f;
  // A repeated index does not reuse its earlier custom format; each record takes a new code until
  // the table holds 512. Then records are dropped whole, and entry 50 keeps 164 + 511 = 675.
  for (int i = 0; i < 2000; ++i) f.format(biff8(164, "x" + std::to_string(i)));
  EXPECT_EQ(f.ctx->customFormatCount, 512);
  EXPECT_EQ(f.ctx->nextCustomCode, 164 + 512);
  EXPECT_EQ(f.ctx->formatCodes[50], 164 + 511) << "the last accepted record holds the entry";
}

TEST(FormatTable, AllocationFailureChangesNothing) {
  // Allocations of one custom format: its text, then the array (memAlloc first, then
  // memRealloc). Failing either leaves the map and the table as they were.
  for (long failAt : {1, 2, 3, 4}) {
    TestHostOptions options;
    options.failAllocation = failAt;
    FormatContext f(options);
    f.format(biff8(164, "first"));
    f.format(biff8(165, "second"));
    // Each record makes two allocations, so failures 1 and 2 hit "first" and 3 and 4 hit "second".
    // The other record must still succeed.
    const bool firstFailed = failAt <= 2;
    EXPECT_EQ(f.ctx->customFormatCount, 1) << failAt;
    EXPECT_EQ(f.ctx->formatCodes[50], firstFailed ? 0 : 164) << failAt;
    EXPECT_EQ(f.ctx->formatCodes[51], firstFailed ? 164 : 0) << failAt;
    EXPECT_EQ(f.ctx->formatCodeCount, firstFailed ? 52 : 51) << failAt;
    EXPECT_STREQ(f.ctx->customFormats[0].formatText, firstFailed ? "second" : "first");
    // A failed record must not use up a code: the surviving one gets 164 whichever fails.
    EXPECT_EQ(f.ctx->nextCustomCode, 165) << failAt;
    xlsFreeFormats(f.ctx);
    // When growing the array fails (2 and 4), the text is already allocated; a nonzero count here
    // would mean it was leaked.
    EXPECT_EQ(f.host.heap.live, 0) << failAt;
  }
}

TEST(FormatTable, FreeReleasesEveryBlock) {
  FormatContext f;
  for (int i = 0; i < 20; ++i) f.format(biff8(uint16_t(164 + i), "t" + std::to_string(i)));
  // Shows that there was something to release, so the zero below means something.
  EXPECT_GT(f.host.heap.live, 0);
  xlsFreeFormats(f.ctx);
  EXPECT_EQ(f.host.heap.live, 0);
  EXPECT_EQ(f.ctx->customFormats, nullptr);
  EXPECT_EQ(f.ctx->customFormatCount, 0);
  EXPECT_EQ(f.host.heap.badFrees, 0);
}

}  // namespace
}  // namespace xlstest
