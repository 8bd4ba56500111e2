// CSV and TSV written while the sheet streams: the used range settles as cells arrive, rows out
// of order fall back to the whole sheet, and texts follow the workbook's code page (converted by
// the library, the double-byte ones through the host's converter).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "biff_builder.h"
#include "host/host.h"
#include "tool_run.h"

namespace {

using xlstest::Biff;
using xlstest::BiffBuilder;
using xlstest::Bytes;
namespace rec = xlstest::rec;
using xlstool::writeTemp;
using xlstool::xlsview;

// A BIFF2 LABEL: row, column, three attribute bytes, length byte, characters.
Bytes label2(uint16_t row, uint16_t column, std::string_view text) {
  return Bytes{}.u16(row).u16(column).u8(0).u8(0).u8(0).u8(uint8_t(text.size())).str(text);
}
Bytes blank2(uint16_t row, uint16_t column) {
  return Bytes{}.u16(row).u16(column).u8(0).u8(0).u8(0);
}

struct Cell2 {
  uint16_t row, column;
  const char* text;  // null for a blank cell
};

std::string csvOf(const std::string& name, const std::vector<Cell2>& cells, int codePage = 0,
                  const char* format = "csv") {
  BiffBuilder b;
  b.bof(Biff::v2);
  if (codePage != 0) b.record(0x0042, Bytes{}.u16(uint16_t(codePage)));
  for (const Cell2& c : cells) {
    if (c.text != nullptr) {
      b.record(rec::LABEL2, label2(c.row, c.column, c.text));
    } else {
      b.record(rec::BLANK2, blank2(c.row, c.column));
    }
  }
  b.eof();
  const xlstool::ToolRun r = xlsview({"--format", format, writeTemp(name, b.bytes())});
  EXPECT_EQ(r.code, 0) << r.err;
  return r.out;
}

TEST(XlsviewStream, UsedRangeSettlesAsRowsArrive) {
  struct Case {
    const char* what;
    std::vector<Cell2> cells;
    const char* csv;
  };
  const Case cases[] = {
      {"widest column in the first row",
       {{0, 0, "a"}, {0, 2, "c"}, {2, 1, "b"}},
       "a,,c\r\n,,\r\n,b,\r\n"},
      // Rows written before the last column is known would be too narrow: they wait for it.
      {"widest column comes late",
       {{0, 0, "a"}, {1, 0, "b"}, {3, 3, "d"}},
       "a,,,\r\nb,,,\r\n,,,\r\n,,,d\r\n"},
      // Trailing rows and columns without text are not part of the range.
      {"trailing blanks", {{0, 0, "a"}, {0, 5, nullptr}, {4, 0, nullptr}, {4, 7, ""}}, "a\r\n"},
      // A later cell at the same place wins, yet the earlier text still counts for the range.
      {"overwritten cell", {{0, 0, "a"}, {0, 1, "gone"}, {0, 1, nullptr}}, "a,\r\n"},
      {"quoted fields", {{0, 0, "x,y"}, {0, 1, "say \"hi\""}}, "\"x,y\",\"say \"\"hi\"\"\"\r\n"},
      // Cells going back to an earlier row: the whole sheet is gathered and sorted.
      {"rows out of order", {{2, 1, "c"}, {0, 0, "a"}, {2, 0, "b"}}, "a,\r\n,\r\nb,c\r\n"},
      {"no text at all", {{0, 0, nullptr}, {3, 3, ""}}, ""},
      // Once the width is known rows go straight out as their cells come; a row that breaks
      // column order is taken back and sorted, with the later of two cells at one place.
      {"rows after the width is known",
       {{0, 0, "a"},
        {0, 2, "c"},
        {1, 2, "x"},
        {1, 0, "y"},
        {2, 1, "p"},
        {2, 1, nullptr},
        {3, 0, "q"},
        {3, 0, "r"},
        {4, 1, "b"},
        {4, 7, nullptr},
        {4, 2, "a long text, with \"quotes\" in it"},
        {5, 0,
         "caf\xe9 cr\xe8"
         "me br\xfbl\xe9"
         "e, twice as long"},
        {5, 1, "0123456789abcdefghij"}},
       "a,,c\r\ny,,x\r\n,,\r\nr,,\r\n,b,\"a long text, with \"\"quotes\"\" in it\"\r\n"
       "\"caf\xC3\xA9 cr\xC3\xA8"
       "me br\xC3\xBBl\xC3\xA9"
       "e, twice as long\","
       "0123456789abcdefghij,\r\n"},
      // A row written straight out, short and long, plain and quoted texts and a gap, taken
      // back when a cell returns to an earlier column: each text keeps its own bytes.
      {"several fields taken back",
       {{0, 4, "w"},
        {1, 0, "p"},
        {1, 1, "q,r"},
        {1, 2, "a text of more than sixteen bytes"},
        {1, 4, "s"},
        {1, 1, "t"}},
       ",,,,w\r\np,t,a text of more than sixteen bytes,,s\r\n"},
      // Texts of 16 to 31 bytes are taken in two pieces, quoted or not, up to the longest.
      {"texts of two pieces",
       {{0, 3, "w"},
        {1, 0, "p"},
        {1, 1, "sixteen, or more bytes"},
        {1, 2, "exactly sixteen!"},
        {1, 3, "a text of thirty-one bytes, so."}},
       ",,,w\r\np,\"sixteen, or more bytes\",exactly sixteen!,\"a text of thirty-one bytes, "
       "so.\"\r\n"},
      // A row that starts at its first column right after a row written to the width goes
      // straight out too, whatever its first text holds, past a row without cells or not.
      {"rows starting at the first column",
       {{0, 0, "a"},
        {0, 1, "b"},
        {1, 0, "k"},
        {1, 1, "e"},
        {2, 0, ""},
        {2, 1, "f"},
        {3, 0, "say \"x\""},
        {3, 1, "g"},
        {5, 0, "h"},
        {5, 1, "i"},
        {6, 1, "j"},
        {7, 0, "c,d"},
        {7, 1, "l"},
        {8, 0, "a text of more than thirty-one bytes"},
        {8, 1, "m"},
        {9, 0, "n"}},
       "a,b\r\nk,e\r\n,f\r\n\"say \"\"x\"\"\",g\r\n,\r\nh,i\r\n,j\r\n\"c,d\",l\r\n"
       "a text of more than thirty-one bytes,m\r\nn,\r\n"},
      {"one column", {{0, 0, "a"}, {1, 0, "b,c"}, {3, 0, "d"}}, "a\r\n\"b,c\"\r\n\r\nd\r\n"},
      // Taken back, a field is read back from what was written: quoted ones end at their
      // closing quote, whatever separators and doubled quotes they hold.
      {"quoted fields taken back",
       {{0, 3, "w"}, {1, 0, "\"a\",\"b\""}, {1, 1, ",\""}, {1, 3, "e"}, {1, 2, "x"}},
       ",,,w\r\n\"\"\"a\"\",\"\"b\"\"\",\",\"\"\",x,e\r\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(csvOf("stream" + std::to_string(++n) + ".xls", c.cells), c.csv);
  }
  EXPECT_EQ(csvOf("stream_tsv.xls", {{0, 0, "a"}, {1, 2, "b\tc"}}, 0, "tsv"),
            "a\t\t\r\n\t\t\"b\tc\"\r\n");
}

TEST(XlsviewStream, TextsFollowTheWorkbookCodePage) {
  struct Case {
    int codePage;
    const char* raw;
    const char* utf8;
  };
  const Case cases[] = {
      {0, "\x80 \xe9", "\xE2\x82\xAC \xC3\xA9"},               // none: 1252
      {1252, "\x80", "\xE2\x82\xAC"},                          // 1252 itself
      {932, "\x93\xfa\x96\x7b", "\xE6\x97\xA5\xE6\x9C\xAC"},   // Shift-JIS
      {932, "A\xb1", "A\xEF\xBD\xB1"},                         // a single-byte katakana
      {1251, "\xcf\xf0\xe8", "\xD0\x9F\xD1\x80\xD0\xB8"},      // Cyrillic
      {932, "\x93", "\xEF\xBF\xBD"},                           // a lead byte alone: U+FFFD
      {932, "\x93\xfa\x81\x20", "\xE6\x97\xA5\xEF\xBF\xBD "},  // a lead byte before a space
      {936, "\xd6\xd0\xce\xc4", "\xE4\xB8\xAD\xE6\x96\x87"},   // GBK
      {949, "\xc7\xd1\xb1\xb9", "\xED\x95\x9C\xEA\xB5\xAD"},   // Unified Hangul
      {950, "\xa4\xa4\xa4\xe5", "\xE4\xB8\xAD\xE6\x96\x87"},   // Big5
      {1200, "\xe9", "\xC3\xA9"},                              // not a single-byte page: 1252
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codePage);
    EXPECT_EQ(csvOf("codepage" + std::to_string(++n) + ".xls", {{0, 0, c.raw}}, c.codePage),
              std::string(c.utf8) + "\r\n");
  }
}

TEST(BlockArena, ReusesChunksOnceTheirBlocksAreBack) {
  xls::host::BlockArena arena;
  std::vector<void*> first;
  for (int k = 0; k < 5000; ++k) first.push_back(arena.allocate(40));
  EXPECT_EQ(arena.outstanding(), 5000);
  // Every block starts on a 16-byte boundary (the CSV writer reads texts 16 bytes at a time).
  for (void* p : first) ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  for (void* p : first) arena.release(p);
  EXPECT_EQ(arena.outstanding(), 0);
  // The same memory serves again: no block outside the chunks already made.
  void* again = arena.allocate(40);
  bool reused = false;
  for (void* p : first) reused = reused || p == again;
  EXPECT_TRUE(reused);
  // A large block stands alone and goes when given back; a stranger is ignored.
  void* big = arena.allocate(1 << 20);
  ASSERT_NE(big, nullptr);
  static_cast<char*>(big)[(1 << 20) - 1] = 1;
  arena.release(big);
  int stranger = 0;
  arena.release(&stranger);
  arena.release(again);
  EXPECT_EQ(arena.outstanding(), 0);
  // An orphan pins its chunk only and is counted.
  void* orphan = arena.allocate(8);
  EXPECT_NE(orphan, nullptr);
  EXPECT_EQ(arena.outstanding(), 1);
}

}  // namespace
