// FONT records, the palette and the mixing of fill patterns.
#include <string>

#include "workbook_fixture.h"

using namespace xlstest;

namespace {

// The 8-bit length keeps its low byte, so a name must stay under 256 characters for length and
// text to agree. BIFF2 has no colour field.
Bytes biff2Font(uint16_t height, uint16_t options, std::string_view name) {
  return Bytes{}.u16(height).u16(options).u8(uint8_t(name.size())).str(name);
}
// Same as the BIFF2 layout, with a colour index between the options and the name length.
Bytes biff34Font(uint16_t height, uint16_t options, uint16_t colour, std::string_view name) {
  return Bytes{}.u16(height).u16(options).u16(colour).u8(uint8_t(name.size())).str(name);
}
// BIFF5 and BIFF8 up to the name length byte.
Bytes laterFontHead(uint16_t height, uint16_t options, uint16_t colour, uint16_t weight,
                    uint8_t underline, uint8_t family, uint8_t charset, size_t nameLength) {
  // The length is passed apart from the name, so a caller can claim more characters than it
  // appends, and BIFF8 can put its flag byte in between.
  return Bytes{}
      .u16(height)
      .u16(options)
      .u16(colour)
      .u16(weight)
      .u16(0)
      .u8(underline)
      .u8(family)
      .u8(charset)
      .u8(0)
      .u8(uint8_t(nameLength));
}
// BIFF5 name bytes follow the length directly, with no flag byte. The height of 200 is 10 points.
Bytes biff5Font(uint16_t weight, std::string_view name, uint16_t options = 0) {
  return laterFontHead(200, options, 0, weight, 0, 0, 0, name.size()).str(name);
}
// BIFF8 puts a flag byte after the length: 1 for two bytes per character, 0 for one. The length
// counts characters, so it is the same either way.
Bytes biff8Font(std::string_view name, bool wide, uint16_t weight = 400, uint16_t options = 0) {
  Bytes b = laterFontHead(200, options, 0, weight, 0, 0, 0, name.size()).u8(wide ? 1 : 0);
  for (char c : name) {
    b.u8(uint8_t(c));
    // Low byte first, so a zero here completes the 16-bit form of an ASCII character.
    if (wide) b.u8(0);
  }
  return b;
}

// The scan stops at 32 because a name that fills all 32 characters has no terminator among them.
std::string faceOf(const XlsFont* f) { return std::string(f->faceName, strnlen(f->faceName, 32)); }

}  // namespace

TEST(Fonts, IndexesSkipFourAndFindTheNewest) {
  // Five records must take the indexes 0, 1, 2, 3 and 5, so "D" is font 3 and "E" is font 5.
  TableFixture f(
      recordsOf(rec::FONT2, {biff2Font(200, 0, "A"), biff2Font(200, 0, "B"), biff2Font(200, 0, "C"),
                             biff2Font(200, 0, "D"), biff2Font(200, 0, "E")}),
      kBiff2);
  f.feedAll(xlsHandleFont);
  std::vector<int32_t> listed;
  // New fonts go to the head of the list, so walking it gives the newest first.
  for (const XlsFont* x = f.ctx->fonts; x != nullptr; x = x->next) listed.push_back(x->index);
  EXPECT_EQ(listed, (std::vector<int32_t>{5, 3, 2, 1, 0}));
  EXPECT_EQ(faceOf(xlsFindFont(f.ctx, 5)), "E");
  EXPECT_EQ(faceOf(xlsFindFont(f.ctx, 3)), "D");
  // 4 is the skipped number, 6 is one past the last font given, and the other two lie far outside
  // the range.
  for (int32_t missing : {4, 6, -1, 1000}) EXPECT_EQ(xlsFindFont(f.ctx, missing), nullptr);
}

TEST(Fonts, FieldsPerGeneration) {
  // One font body and the fields expected from it; points are the height divided by 20.
  struct Case {
    const char* name;
    Generation g;
    Bytes body;
    int32_t points;
    uint8_t bold, italic, underline, strikeout, charset, family;
    int32_t colour;
    std::string face;
  };
  // Option bits 0x01, 0x02, 0x04 and 0x08 give bold, italic, underline and strikeout up to BIFF4.
  // From BIFF5 on, bold comes from the weight and underline from its own byte, so options 0x05 set
  // neither. A weight of 401 is already bold while 400 is not. Height 210 divides to 10, dropping
  // the remainder. The older generations carry no charset and report 1.
  const Case cases[] = {
      {"biff2 flags", kBiff2, biff2Font(200, 0x0F, "Arial"), 10, 1, 1, 1, 1, 1, 0, 0, "Arial"},
      {"biff2 210", kBiff2, biff2Font(210, 0x02, "Helv"), 10, 0, 1, 0, 0, 1, 0, 0, "Helv"},
      {"biff3 red", kBiff3, biff34Font(240, 0x01, 10, "Tms"), 12, 1, 0, 0, 0, 1, 0, 0x0000FF,
       "Tms"},
      {"biff4 index 30", kBiff4, biff34Font(200, 0x04, 30, "X"), 10, 0, 0, 1, 0, 1, 0, 0, "X"},
      {"biff5 weight 700", kBiff5, laterFontHead(200, 0x08, 30, 700, 1, 2, 0xA1, 5).str("Times"),
       10, 1, 0, 1, 1, 0xA1, 2, 0xC08000, "Times"},
      {"biff5 option bold ignored", kBiff5, biff5Font(400, "Arial", 0x05), 10, 0, 0, 0, 0, 0, 0, 0,
       "Arial"},
      {"biff8 weight 401", kBiff8, biff8Font("Arial", true, 401), 10, 1, 0, 0, 0, 0, 0, 0, "Arial"},
      {"biff8 16-bit name", kBiff8, biff8Font("Arial", true), 10, 0, 0, 0, 0, 0, 0, 0, "Arial"},
      {"biff8 compressed name", kBiff8, biff8Font("Calibri", false), 10, 0, 0, 0, 0, 0, 0, 0,
       "Calibri"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableFixture f(recordsOf(rec::FONT, {c.body}), c.g);
    // A return of 0 means the record was accepted; the allocation test below shows 1 for a
    // refusal.
    ASSERT_EQ(f.feed(xlsHandleFont), 0);
    const XlsFont* x = xlsFindFont(f.ctx, 0);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->pointSize, c.points);
    EXPECT_EQ(x->bold, c.bold);
    EXPECT_EQ(x->italic, c.italic);
    EXPECT_EQ(x->underline, c.underline);
    EXPECT_EQ(x->strikeout, c.strikeout);
    EXPECT_EQ(x->charset, c.charset);
    EXPECT_EQ(x->family, c.family);
    EXPECT_EQ(x->colour, c.colour);
    EXPECT_EQ(faceOf(x), c.face);
    // 0x0A is the EOF record, so the reader stands just past the font.
    EXPECT_EQ(f.nextType(), 0x0Au);  // the record was consumed
  }
}

TEST(Fonts, LongNamesKeepThirtyTwoCharacters) {
  const std::string forty(40, 'n');
  // Both storage forms must stop at the same 32 characters, though the 16-bit one takes twice the
  // bytes.
  for (bool wide : {true, false}) {
    TableFixture f(recordsOf(rec::FONT, {biff8Font(forty, wide)}), kBiff8);
    ASSERT_EQ(f.feed(xlsHandleFont), 0);
    const XlsFont* x = xlsFindFont(f.ctx, 0);
    // Built from a fixed count, not as a C string, since nothing guarantees a terminator after 32
    // kept characters.
    EXPECT_EQ(std::string(x->faceName, 32), forty.substr(0, 32));
  }
  // A 16-bit character keeps its low byte.
  Bytes b = laterFontHead(200, 0, 0, 400, 0, 0, 0, 2).u8(1).u16(0x0141).u16(0x3042);
  TableFixture f(recordsOf(rec::FONT, {b}), kBiff8);
  ASSERT_EQ(f.feed(xlsHandleFont), 0);
  // 0x0141 leaves 0x41 and 0x3042 leaves 0x42, which read as "AB".
  EXPECT_EQ(faceOf(xlsFindFont(f.ctx, 0)), "\x41\x42");
}

// A record cut short still takes its index, with the missing fields as 0, and no byte past the
// record is read (the sanitizer build checks that).
TEST(Fonts, ShortRecordsReadTheirFieldsAsZero) {
  BiffBuilder b;
  // Height 300 gives 15 points and option 0x02 gives italic. The name length is missing, so it
  // counts as 0 and the face is empty.
  b.record(rec::FONT, Bytes{}.u16(300).u16(0x02));  // height and options only
  // The length claims 20 characters but the record holds three, so the name must end with the
  // record.
  b.record(rec::FONT, laterFontHead(200, 0, 0, 400, 0, 0, 0, 20).u8(0).str("Cut"));  // name short
  // An intact record after the two short ones shows that reading resumes at the next record header
  // and not where a claimed length would lead.
  b.record(rec::FONT, biff8Font("Next", false));
  TableFixture f(b, kBiff8);
  f.feedAll(xlsHandleFont);
  const XlsFont* cut = xlsFindFont(f.ctx, 0);
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut->pointSize, 15);
  EXPECT_EQ(cut->italic, 1);
  EXPECT_EQ(faceOf(cut), "");
  EXPECT_EQ(faceOf(xlsFindFont(f.ctx, 1)), "Cut");
  EXPECT_EQ(faceOf(xlsFindFont(f.ctx, 2)), "Next");
}

TEST(Fonts, ManyFontsStayFoundByIndex) {
  BiffBuilder b;
  // Each font is named after its place in the file, so a lookup that returns the wrong node shows
  // up in the face name.
  for (int i = 0; i < 600; ++i) b.record(rec::FONT, biff8Font(std::to_string(i), false));
  TableFixture f(b, kBiff8);
  f.feedAll(xlsHandleFont);
  for (int i = 0; i < 600; ++i) {
    // The first four fonts keep their position as index and later ones move up by one: font 4 is
    // found at 5, and the last, 599, at 600.
    const int32_t index = i < 4 ? i : i + 1;
    const XlsFont* x = xlsFindFont(f.ctx, index);
    ASSERT_NE(x, nullptr) << index;
    EXPECT_EQ(faceOf(x), std::to_string(i));
  }
  // 600 is the last index given, so 601 is the first that must find nothing.
  EXPECT_EQ(xlsFindFont(f.ctx, 601), nullptr);
}

TEST(Fonts, AllocationFailureRefusesAndConsumes) {
  // Call 1: the node; call 2: the index array (first font); later fonts reuse the array.
  for (long failAt : {1L, 2L}) {
    SCOPED_TRACE(failAt);
    TableFixture f(recordsOf(rec::FONT, {biff8Font("A", false)}), kBiff8,
                   {.failAllocation = failAt});
    // The font is refused with 1, yet the next line finds the reader at EOF: a failure must not
    // leave the record half read.
    EXPECT_EQ(f.feed(xlsHandleFont), 1);
    EXPECT_EQ(f.nextType(), 0x0Au);
    f.freeTables();
    // With failAt 2 the node already exists when the array allocation fails, so this count catches
    // a node that was neither linked nor released.
    EXPECT_EQ(f.host.heap.live, 0);
  }
}

TEST(Palette, ColourByIndexAndGeneration) {
  // Indexes below 8 and the automatic value 0x7FFF have no palette entry and give 0, which is
  // black.
  EXPECT_EQ(xlsPaletteColour(8, true, 7), 0);
  EXPECT_EQ(xlsPaletteColour(8, true, 0x7FFF), 0);
  EXPECT_EQ(xlsPaletteColour(4, false, 30), 0);
  EXPECT_EQ(xlsPaletteColour(0, false, 10), 0x0000FF);
  // Up to BIFF4 the palette ends at index 23, so 24 gives 0 here; the later palettes end at 63, so
  // there 64 gives 0.
  EXPECT_EQ(xlsPaletteColour(2, false, 23), 0x808080);
  EXPECT_EQ(xlsPaletteColour(2, false, 24), 0);
  EXPECT_EQ(xlsPaletteColour(8, true, 64), 0);
  // BIFF8 and BIFF5 have palettes of their own from index 24 on (0x00BBGGRR).
  struct Case {
    uint32_t index;
    int32_t biff8, biff5;
  };
  // Index 23 is the last one the two palettes share; the other rows differ, so a lookup in the
  // wrong table fails.
  const Case cases[] = {{23, 0x808080, 0x808080}, {27, 0xFFFFCC, 0xE0E0A0},
                        {30, 0xCC6600, 0xC08000}, {47, 0x99CCFF, 0xE3E3E3},
                        {52, 0x0099FF, 0x336699}, {53, 0x0066FF, 0x666699},
                        {63, 0x333333, 0x424242}};
  for (const Case& c : cases) {
    EXPECT_EQ(xlsPaletteColour(8, true, c.index), c.biff8) << c.index;
    // The second argument picks the table: false gives the BIFF5 colours even with 8 as the first.
    EXPECT_EQ(xlsPaletteColour(8, false, c.index), c.biff5) << c.index;
  }
}

// A PALETTE record gives the colours it holds, from index 8 on, whatever count it claims; the
// indexes past them keep the built-in colours.
TEST(Palette, RecordTakesTheColoursItHolds) {
  struct Case {
    uint16_t claimed, held;
    uint8_t taken;
  };
  // The number taken is the smallest of the claimed count, the colours held and 56, the room
  // between indexes 8 and 63. So 56 claimed with 3 held takes 3, and 60 of each takes 56.
  const Case cases[] = {{56, 56, 56}, {2, 2, 2}, {56, 3, 3}, {60, 60, 56}, {0, 4, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.claimed << " claimed, " << c.held << " held");
    Bytes body = Bytes{}.u16(c.claimed);
    for (uint16_t i = 0; i < c.held; ++i) body.u8(uint8_t(i)).u8(0x11).u8(0x22).u8(0);
    TableFixture f(recordsOf(rec::PALETTE, {body}), kBiff8);
    EXPECT_EQ(f.feed(xlsHandlePalette), 0);
    EXPECT_EQ(f.nextType(), 0x0Au);
    EXPECT_EQ(f.ctx->paletteCount, c.taken);
    if (c.taken > 0) {
      // The last colour taken has its position as red: with 3 taken, index 10 gives 0x221102.
      EXPECT_EQ(xlsColourOf(f.ctx, 8 + c.taken - 1u), 0x221100 + c.taken - 1);
    }
    if (c.taken < 56) {
      // The first index past the taken ones must still match the built-in BIFF8 palette. With all
      // 56 taken that index would be 64, outside the palette, hence the condition.
      EXPECT_EQ(xlsColourOf(f.ctx, 8 + c.taken), xlsPaletteColour(8, true, 8 + c.taken));
    }
    EXPECT_EQ(xlsColourOf(f.ctx, 64), 0);
  }
  // One byte cannot hold the 16-bit count, so no colour is taken, and this is not reported as an
  // error.
  TableFixture cut(recordsOf(rec::PALETTE, {Bytes{}.u8(56)}), kBiff8);
  EXPECT_EQ(cut.feed(xlsHandlePalette), 0);
  EXPECT_EQ(cut.ctx->paletteCount, 0);
  // 0x0892 shares the low byte of the id and is no palette.
  TableFixture other(recordsOf(0x0892, {Bytes{}.u16(1).u32(0x00FFFFFF)}), kBiff8);
  EXPECT_EQ(other.feed(xlsHandlePalette), 0);
  // The foreign record is stepped over, though nothing is taken from it.
  EXPECT_EQ(other.nextType(), 0x0Au);
  EXPECT_EQ(other.ctx->paletteCount, 0);
}

TEST(Palette, PatternMixing) {
  struct Case {
    uint8_t biff;
    uint32_t pattern, fore, back;
    int32_t colour;
  };
  // Indexes 8 to 12 are black, white, red, green and blue. Each component is mixed alone and
  // rounded down, so half of 255 is 0x7F. An automatic foreground is white in a solid fill but
  // black in a mixed one. The result -1 means no fill, which keeps it apart from black, 0.
  const Case cases[] = {
      {8, 0, 10, 9, -1},         // no fill
      {8, 1, 10, 9, 0x0000FF},   // solid: the foreground
      {8, 2, 8, 9, 0x7F7F7F},    // half and half
      {8, 1, 70, 9, 0xFFFFFF},   // solid automatic foreground: white
      {8, 1, 3, 9, 0xFFFFFF},    // below 8 is automatic too
      {8, 2, 70, 70, 0x7F7F7F},  // automatic colours: black on white
      {4, 1, 30, 9, 0xFFFFFF},   // 30 is past the BIFF4 palette
      {4, 1, 23, 9, 0x808080},
      {8, 3, 9, 8, 0xB2B2B2},  // (7 * 255) / 10
      {8, 10, 9, 8, 0xB2B2B2},
      {8, 4, 9, 8, 0x666666},   // (4 * 255) / 10
      {8, 13, 9, 8, 0x333333},  // (2 * 255) / 10
      {8, 11, 9, 8, 0x4C4C4C},  // (3 * 255) / 10
      {8, 18, 9, 8, 0x4C4C4C},
      {8, 5, 10, 12, 0x7F007F},   // red and blue components mixed separately
      {8, 12, 10, 11, 0x00B24C},  // red (3*255)/10, green (7*255)/10
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << int(c.biff) << " " << c.pattern << " " << c.fore << " " << c.back);
    EXPECT_EQ(xlsPatternColour(c.biff, c.biff == 8, c.pattern, c.fore, c.back), c.colour);
  }
}
