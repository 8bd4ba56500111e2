// Text cells: LABEL of every generation, RSTRING and its run font, LABELSST.
#include <gtest/gtest.h>

#include "sheet_fixture.h"

using namespace xlstest;

namespace {

Bytes label(Generation g, const std::string& text, uint16_t column = 0) {
  if (g.biffVersion == 0) return cellHead2(0, column).u8(uint8_t(text.size())).str(text);
  Bytes b = cellHead(0, column, 0).u16(uint16_t(text.size()));
  if (g.isBiff8) b.u8(0);
  return b.str(text);
}
uint16_t labelId(Generation g) { return g.biffVersion == 0 ? rec::LABEL2 : rec::LABEL; }

// 16-bit characters of a BIFF8 label.
Bytes wideLabel(std::u16string_view text, uint16_t claimed) {
  Bytes b = cellHead(0, 0, 0).u16(claimed).u8(1);
  for (char16_t c : text) b.u16(uint16_t(c));
  return b;
}

}  // namespace

TEST(Labels, TextOfEveryGeneration) {
  for (Generation g : {kGen2, kGen3, kGen4, kGen5, kGen8}) {
    for (const char* text : {"abc", "", "a longer label, with spaces "}) {
      SCOPED_TRACE(testing::Message() << g.name << " «" << text << "»");
      CellFixture f(streamOf({{labelId(g), label(g, text, 3)}}), g);
      ASSERT_EQ(f.step(), 0);
      ASSERT_NE(f.cell().text, nullptr);  // an empty label is an empty text, not null
      EXPECT_EQ(f.text(), text);
      EXPECT_EQ(f.cell().column, 4);
      EXPECT_EQ(f.attr().alignment, 0x8E);
      EXPECT_EQ(f.followingType(), 0x0Au);
    }
  }
}

TEST(Labels, Biff8SixteenBitCharactersKeepTheirNonZeroBytes) {
  struct Case {
    std::u16string_view chars;
    uint16_t claimed;
    std::string shown;
  };
  const Case cases[] = {
      {u"abc", 3, "abc"},
      {u"Caf\u00e9", 4, "Caf\xe9"},  // below 256: the low byte
      {u"A\u0141b", 3,
       "AA\x01"
       "b"},                   // above 255: both bytes, as the shared strings do
      {u"abcde", 9, "abcde"},  // a length past the record: the characters present
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    CellFixture f(streamOf({{rec::LABEL, wideLabel(c.chars, c.claimed)}}));
    ASSERT_EQ(f.step(), 0);
    EXPECT_EQ(f.text(), c.shown);
  }
  // Half a character at the end is not shown.
  CellFixture f(streamOf({{rec::LABEL, wideLabel(u"ab", 3).u8('c')}}));
  ASSERT_EQ(f.step(), 0);
  EXPECT_EQ(f.text(), "ab");
}

TEST(Labels, LengthPastTheRecordShowsThePartThatIsThere) {
  struct Case {
    Generation g;
    Bytes body;
    std::string shown;
  };
  const Case cases[] = {
      {kGen2, cellHead2(0, 0).u8(200).str("abcd"), "abcd"},
      {kGen3, cellHead(0, 0, 0).u16(0xFFFF).str("abcd"), "abcd"},
      {kGen8, cellHead(0, 0, 0).u16(10).u8(0).str("xyz"), "xyz"},
      {kGen8, cellHead(0, 0, 0).u16(4), ""},  // no option byte, no characters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.g.name);
    CellFixture f(streamOf({{labelId(c.g), c.body}, {rec::BLANK, cellHead(1, 0, 0)}}), c.g);
    ASSERT_EQ(f.step(), 0);
    EXPECT_EQ(f.text(), c.shown);
    EXPECT_EQ(f.followingType(), 0x01u);
  }
}

TEST(Labels, TextsContinuedInContinueRecords) {
  const auto wide = [](Bytes b, std::u16string_view chars) {
    for (char16_t c : chars) b.u16(uint16_t(c));
    return b;
  };
  const auto label = [](Bytes b) {
    return std::vector<std::pair<uint16_t, Bytes>>{{rec::LABEL, b}};
  };
  expectContinuedTexts({
      // BIFF8: each CONTINUE starts with an option byte, which may switch the character width.
      {"BIFF8 8-bit, then 16-bit",
       kGen8,
       0,
       label(cellHead(0, 0, 0).u16(10).u8(0).str("abc")),
       {Bytes{}.u8(0).str("defg"), wide(Bytes{}.u8(1), u"hij")},
       "abcdefghij",
       "abcdefghij"},
      {"BIFF8 16-bit, then 8-bit",
       kGen8,
       0,
       label(wide(cellHead(0, 0, 0).u16(4).u8(1), u"\u0416a")),
       {Bytes{}.u8(0).str("b\xE9")},
       "\x16\x04"
       "ab\xE9",
       "\xD0\x96"
       "ab\xC3\xA9"},
      // Earlier generations: the CONTINUE records hold the following bytes as they are.
      {"BIFF5",
       kGen5,
       0,
       label(cellHead(0, 0, 0).u16(7).str("abc")),
       {Bytes{}.str("defg")},
       "abcdefg",
       "abcdefg"},
      {"BIFF3",
       kGen3,
       0,
       label(cellHead(0, 0, 0).u16(7).str("ab\xE9")),
       {Bytes{}.str("defg")},
       "ab\xE9"
       "defg",
       "ab\xC3\xA9"
       "defg"},
      // Code page 1200: the whole text's bytes decide whether they are UTF-16LE.
      {"BIFF5 code page 1200",
       kGen5,
       1200,
       label(cellHead(0, 0, 0).u16(6).u16(0x0416)),
       {Bytes{}.u16(0x0436).u16('a')},
       "\x16\x04\x36\x04"
       "a",
       "\xD0\x96\xD0\xB6"
       "a"},
      {"more declared than continued",
       kGen5,
       0,
       label(cellHead(0, 0, 0).u16(20).str("abc")),
       {Bytes{}.str("de")},
       "abcde",
       "abcde"},
      // CONTINUE records past the text are left for the driver, which skips them.
      {"more continued than declared",
       kGen8,
       0,
       label(cellHead(0, 0, 0).u16(5).u8(0).str("abc")),
       {Bytes{}.u8(0).str("defg"), Bytes{}.u8(0).str("xyz")},
       "abcde",
       "abcde",
       kContinueId},
  });
}

// A cell holds at most 32,767 characters, however long the text says it is.
TEST(Labels, ContinuedTextsStopAtTheCellLimit) {
  BiffBuilder b;
  b.record(rec::LABEL, cellHead(0, 0, 0).u16(0xFFFF).str(std::string(2000, 'x')));
  for (int i = 0; i < 20; ++i) b.record(0x003C, Bytes{}.str(std::string(2000, 'x')));
  CellFixture f(b, kGen5);
  ASSERT_EQ(f.step(), 0);
  EXPECT_EQ(f.text(), std::string(32767, 'x'));
  EXPECT_EQ(f.followingType(), 0x3Cu);
}

TEST(Labels, HiddenLabelsHaveNoTextButTheirAttributes) {
  CellFixture f(streamOf({{rec::XF, xfBody8(0, 0, 0x30)},
                          {rec::XF, xfBody8(0, 8, 0x30)},
                          {rec::LABEL, cellHead(0, 2, 0).u16(2).u8(0).str("ab")},
                          {rec::LABEL, cellHead(0, 0, 1).u16(2).u8(0).str("ab")}}));
  f.ctx->columnWidths[2] = 0;
  f.ctx->formatCodes[8] = 999;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(f.step(), 0);
    EXPECT_EQ(f.cell().text, nullptr);
    EXPECT_EQ(f.attr().alignment, 0x8E);
    EXPECT_EQ(f.attr().backgroundColour, -1);  // the cell format's: no fill
  }
}

TEST(Labels, TextBlockRefusedStillGivesTheCell) {
  CellFixture f(streamOf({{rec::LABEL, label(kGen8, "abc")}}), kGen8, {.failTextAlloc = 1});
  ASSERT_EQ(f.step(), 0);
  EXPECT_EQ(f.cell().text, nullptr);
  EXPECT_EQ(f.cell().row, 1);
  EXPECT_TRUE(f.host.textAllocInjected);
}

TEST(Labels, ShortRecordProducesNothing) {
  CellFixture f(streamOf({{rec::LABEL, cellHead(0, 0, 0).u8(1)}, {rec::BLANK, cellHead(1, 0, 0)}}),
                kGen3);
  EXPECT_EQ(f.step(), 1);
  EXPECT_EQ(f.followingType(), 0x01u);
}

namespace {

// BIFF5 fonts with the indexes 0, 1, 2, 3, 5, 6 and 7, named after their index, and one cell
// format with font 0.
BiffBuilder rstringTables() {
  BiffBuilder b;
  for (const char* name : {"F0", "F1", "F2", "F3", "F5", "F6", "F7"}) {
    b.record(0x0231, fontBody(kGen5, 10, name));
  }
  b.record(rec::XF, xfBody5(0, 0));
  return b;
}

Bytes rstring(const std::string& text, std::initializer_list<std::pair<uint8_t, uint8_t>> runs,
              int runCount = -1) {
  Bytes b = cellHead(0, 0, 0).u16(uint16_t(text.size())).str(text);
  b.u8(uint8_t(runCount < 0 ? int(runs.size()) : runCount));
  for (const auto& [first, font] : runs) b.u8(first).u8(font);
  return b;
}

}  // namespace

TEST(RStrings, FontOfTheLongestRun) {
  struct Case {
    const char* name;
    Bytes body;
    const char* face;
  };
  const Case cases[] = {
      // First run covers 6; the last counts 11 - 6 + 1 = 6, not more: font 5.
      {"11 characters", rstring("abcdefghijk", {{0, 5}, {6, 6}}), "F5"},
      // With 12 characters the last counts 7 and wins.
      {"12 characters", rstring("abcdefghijkl", {{0, 5}, {6, 6}}), "F6"},
      // Two characters before the first run count for the cell format's font.
      {"leading part", rstring("abcde", {{2, 5}, {4, 6}}), "F0"},
      {"one run", rstring("abcde", {{1, 7}}), "F7"},
      {"no runs", rstring("abcde", {}), "F0"},
      {"unknown font", rstring("abcde", {{0, 4}}), "F0"},
      // A run count past the record: the two runs present decide.
      {"count past the record", rstring("abcdefghijkl", {{0, 5}, {6, 6}}, 9), "F6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CellFixture f(rstringTables().record(rec::RSTRING, c.body), kGen5);
    ASSERT_EQ(f.step(), 0);
    EXPECT_EQ(f.attr().font.present, 1);
    EXPECT_STREQ(f.attr().font.faceName, c.face);
    EXPECT_EQ(f.attr().alignment & 0x80, 0x80);
    EXPECT_EQ(f.followingType(), 0x0Au);
  }
}

// Some writers store RSTRING in BIFF8: the text as a LABEL's, then a 2-byte run count and runs of
// 4 bytes. Read as BIFF5's, the option byte and the high bytes showed as text.
TEST(RStrings, Biff8TextsAndRuns) {
  BiffBuilder tables;
  for (const char* name : {"F0", "F1", "F2", "F3", "F5", "F6", "F7"}) {
    tables.record(0x0231, fontBody(kGen8, 10, name));
  }
  tables.record(rec::XF, xfBody8(0, 0));
  struct Case {
    const char* name;
    Bytes body;
    const char* utf8;
    const char* face;
  };
  Bytes wide = cellHead(0, 0, 0).u16(5).u8(1);
  for (uint16_t c : {0x03B1, 0x03B2, 0x03B3, 0x03B4, 0x03B5}) wide.u16(c);
  wide.u16(2).u16(0).u16(5).u16(1).u16(6);  // the last run counts 5 characters and wins
  const Case cases[] = {
      {"16-bit", wide, "αβγδε", "F6"},
      {"8-bit", cellHead(0, 0, 0).u16(3).u8(0).str("abc").u16(1).u16(0).u16(7), "abc", "F7"},
      {"run count past the record", cellHead(0, 0, 0).u16(3).u8(0).str("abc").u16(9).u16(0).u16(5),
       "abc", "F5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CellFixture f(BiffBuilder(tables).record(rec::RSTRING, c.body), kGen8);
    f.ctx->optionFlags = xlsOptionUtf8;
    ASSERT_EQ(f.step(), 0);
    EXPECT_EQ(f.text(), c.utf8);
    EXPECT_STREQ(f.attr().font.faceName, c.face);
  }
}

TEST(RStrings, TextCutShortHasNoRuns) {
  CellFixture f(rstringTables().record(rec::RSTRING, cellHead(0, 0, 0).u16(30).str("abc")), kGen5);
  ASSERT_EQ(f.step(), 0);
  EXPECT_EQ(f.text(), "abc");
  EXPECT_STREQ(f.attr().font.faceName, "F0");
}

// A text longer than its record runs on into CONTINUE records; its runs follow it in the last.
TEST(RStrings, TextsContinuedInContinueRecordsKeepTheirRuns) {
  constexpr uint16_t kContinue = 0x003C;
  {
    BiffBuilder b = rstringTables();
    b.record(rec::RSTRING, cellHead(0, 0, 0).u16(12).str("abcde"));
    b.record(kContinue, Bytes{}.str("fghijkl").u8(2).u8(0).u8(5).u8(6).u8(6));
    b.record(rec::BLANK, cellHead(1, 0, 0));
    CellFixture f(b, kGen5);
    ASSERT_EQ(f.step(), 0);
    EXPECT_EQ(f.text(), "abcdefghijkl");
    EXPECT_STREQ(f.attr().font.faceName, "F6");  // the last run's 7 characters win
    EXPECT_EQ(f.followingType(), 0x01u);
  }
  {
    // The records run out before the text: the part there, no runs, the next record kept.
    BiffBuilder b = rstringTables();
    b.record(rec::RSTRING, cellHead(0, 0, 0).u16(30).str("abcde"));
    b.record(kContinue, Bytes{}.str("fgh"));
    b.record(rec::BLANK, cellHead(1, 0, 0));
    CellFixture f(b, kGen5);
    ASSERT_EQ(f.step(), 0);
    EXPECT_EQ(f.text(), "abcdefgh");
    EXPECT_STREQ(f.attr().font.faceName, "F0");
    EXPECT_EQ(f.followingType(), 0x01u);
  }
}

TEST(RStrings, RunsAreReadWithoutATextBlockButNotWhenHidden) {
  {
    CellFixture f(rstringTables().record(rec::RSTRING, rstring("abcdefghijkl", {{0, 6}})), kGen5,
                  {.failTextAlloc = 1});
    ASSERT_EQ(f.step(), 0);
    EXPECT_EQ(f.cell().text, nullptr);
    EXPECT_STREQ(f.attr().font.faceName, "F6");
  }
  {
    CellFixture f(rstringTables().record(rec::RSTRING, rstring("abcdefghijkl", {{0, 6}})), kGen5);
    f.ctx->columnWidths[0] = 0;
    ASSERT_EQ(f.step(), 0);
    EXPECT_EQ(f.cell().text, nullptr);
    EXPECT_STREQ(f.attr().font.faceName, "F0");
  }
}

TEST(LabelSst, SharedStrings) {
  char abc[] = "abc";
  char runs[] = {'r', 'u', 'n', 's'};  // an entry with runs carries no NUL
  XlsSstEntry entries[] = {{3, abc}, {0, nullptr}, {4, runs}};
  struct Case {
    uint32_t index;
    const char* text;  // null: a cell without text
  };
  const Case cases[] = {{0, "abc"}, {1, ""}, {2, "runs"}, {3, nullptr}, {0xFFFFFFFF, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    CellFixture f(streamOf({{rec::LABELSST, cellHead(2, 1, 0).u32(c.index)}}));
    f.ctx->sstEntries = entries;
    f.ctx->sstCount = 3;
    ASSERT_EQ(f.step(), 0);
    EXPECT_EQ(f.cell().row, 3);
    EXPECT_EQ(f.cell().column, 2);
    EXPECT_EQ(f.text(), c.text ? c.text : "<null>");
    EXPECT_EQ(f.attr().alignment, 0x8E);
    f.ctx->sstEntries = nullptr;
  }
}

TEST(LabelSst, WithoutATableTheCellHasNoText) {
  CellFixture f(streamOf({{rec::LABELSST, cellHead(0, 0, 0).u32(0)}}));
  ASSERT_EQ(f.step(), 0);
  EXPECT_EQ(f.cell().text, nullptr);
}

TEST(LabelSst, BuiltInFormatsKeepTheSharedString) {
  char text[] = "12.5";
  XlsSstEntry entries[] = {{4, text}};
  for (int32_t code : {2, -5, 14}) {
    SCOPED_TRACE(code);
    CellFixture f(streamOf({{rec::XF, xfBody8(0, 3)}, {rec::LABELSST, cellHead(0, 0, 0).u32(0)}}));
    f.ctx->formatCodes[3] = code;
    f.ctx->sstEntries = entries;
    f.ctx->sstCount = 1;
    ASSERT_EQ(f.step(), 0);
    EXPECT_EQ(f.text(), "12.5");
    EXPECT_EQ(f.attr().textColour, 0);
    f.ctx->sstEntries = nullptr;
  }
}

TEST(LabelSst, EarlyGenerationsProduceNothing) {
  for (Generation g : {kGen2, kGen3}) {
    SCOPED_TRACE(g.name);
    CellFixture f(streamOf({{rec::LABELSST, cellHead(0, 0, 0).u32(0)}}), g);
    EXPECT_EQ(f.step(), 1);
    EXPECT_EQ(f.followingType(), 0x0Au);
  }
}
