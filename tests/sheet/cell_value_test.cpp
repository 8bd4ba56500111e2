// xlsCellValue: the value behind each cell record (type, formula, number, boolean or error code)
// and whether its format shows a date, a time or both.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "biff_builder.h"
#include "test_host.h"

using namespace xlstest;

namespace {

// Row, column and cell format index take two bytes each. Row and column count from 0 here, while
// the output record counts from 1.
Bytes head(uint16_t row, uint16_t column, uint16_t xf) {
  return Bytes{}.u16(row).u16(column).u16(xf);
}
// A FORMULA whose result is tagged (0 text, 1 boolean, 2 error, 3 empty) or a number.
Bytes taggedFormula(uint16_t row, uint16_t xf, uint8_t tag, uint8_t value) {
  // The eight bytes that would hold the double carry the tag, a zero, the value, three filler
  // bytes and then 0xFFFF. Those last two bytes mark the result as not a number. Tag 2 with value
  // 0x17 is thus the error result that row 29 expects as #REF!.
  return head(row, 0, xf).u8(tag).u8(0).u8(value).fill(3).u8(0xFF).u8(0xFF).fill(6);
}
Bytes numberFormula(uint16_t row, uint16_t column, uint16_t xf, double value) {
  return head(row, column, xf).f64(value).fill(6);
}
// An RK keeps the upper 32 bits of a double and uses its two lowest bits as flags (hundredths,
// integer). This works only for values whose remaining mantissa bits are zero: 1.5 gives
// 0x3FF80000, with both flags clear, but 0.01 would lose precision.
uint32_t rkOf(double value) { return uint32_t(std::bit_cast<uint64_t>(value) >> 32); }

// The cell formats, by index: built-in format indexes, then custom codes.
constexpr uint16_t kFormats[] = {
    0,   2,   14,  20,  22,  46,   // General, 0.00, m/d/yy, h:mm, m/d/yy h:mm, [h]:mm:ss
    164, 165, 166, 167, 168, 169,  // the custom codes below
    170, 171, 172, 173, 174,
};
// Entry i is written as format 164 + i, so the order must agree with kFormats. As six built-in
// formats come first there, entry i is reached through cell format 6 + i: "mmm" is entry 6, format
// 170, cell format 12.
constexpr const char* kCustom[] = {
    "yyyy-mm-dd",    "hh:mm",     "[h]:mm",      "d/m/yyyy h:mm:ss",
    "0.00;yyyy",     "mm:ss",     "mmm",         "\"Total \"General",
    "[>=100]hh;0.0", "\"day \"0", "\"Name: \"@",
};

struct Expected {
  uint16_t row;
  uint16_t column;
  int32_t type;
  uint32_t flags;  // without xlsValueDate1904
  // 0 or 1 for a boolean, the stored byte for an error, otherwise 0. The byte survives even when
  // it is unknown: row 26 keeps 0x99 although its text falls back to #N/A.
  int32_t code;
  double number;
  const char* errorText;
};

constexpr uint32_t F = xlsValueFormula, D = xlsValueDate, T = xlsValueTime;
constexpr int32_t kNumber = xlsValueNumber, kText = xlsValueText, kBlank = xlsValueBlank,
                  kBool = xlsValueBoolean, kError = xlsValueError;

// One entry per emitted cell, in the order workbook() writes them. The test walks both in step, so
// a new cell needs its entry at the same position; MULBLANK and MULRK take one entry for each of
// their cells.
constexpr Expected kExpected[] = {
    {0, 0, kNumber, 0, 0, 14.5, ""},
    {1, 0, kNumber, 0, 0, 2.5, ""},
    {2, 0, kNumber, D, 0, 35000, ""},
    {3, 0, kNumber, T, 0, 0.5, ""},
    {4, 0, kNumber, D | T, 0, 35000.75, ""},
    {5, 0, kNumber, T, 0, 1.5, ""},  // RK under [h]:mm:ss
    {6, 0, kNumber, D, 0, 35000, ""},
    {7, 0, kNumber, T, 0, 0.25, ""},
    {8, 0, kNumber, T, 0, 1.25, ""},
    {9, 0, kNumber, D | T, 0, 35000.5, ""},
    {10, 0, kNumber, 0, 0, 5, ""},  // "0.00;yyyy": the positive section has no date
    {11, 0, kNumber, D, 0, -5, ""},
    {12, 0, kNumber, T, 0, 0.01, ""},  // mm before ss is minutes
    {13, 0, kNumber, D, 0, 35000, ""},
    {14, 0, kNumber, 0, 0, 35000, ""},  // a General section
    {15, 0, kNumber, T, 0, 150, ""},    // [>=100]hh
    {16, 0, kNumber, 0, 0, 50, ""},     // 0.0
    {17, 0, kNumber, 0, 0, 7, ""},      // "day " is a literal
    {18, 0, kBlank, 0, 0, 0, ""},
    {19, 0, kBlank, 0, 0, 0, ""},  // MULBLANK
    {19, 1, kBlank, 0, 0, 0, ""},
    {20, 0, kText, 0, 0, 0, ""},
    {21, 0, kText, 0, 0, 0, ""},  // LABELSST
    {22, 0, kBool, 0, 1, 0, ""},
    {23, 0, kBool, 0, 0, 0, ""},
    {24, 0, kError, 0, 0x07, 0, "#DIV/0!"},
    {25, 0, kError, 0, 0x2A, 0, "#N/A"},
    {26, 0, kError, 0, 0x99, 0, "#N/A"},
    {27, 0, kNumber, F | D, 0, 35000, ""},
    {28, 0, kBool, F, 1, 0, ""},
    {29, 0, kError, F, 0x17, 0, "#REF!"},
    {30, 0, kText, F, 0, 0, ""},
    {31, 0, kBlank, F, 0, 0, ""},      // an empty result
    {32, 0, kNumber, 0, 0, 3, ""},     // MULRK, General
    {32, 1, kNumber, T, 0, 0.5, ""},   // MULRK, h:mm
    {33, 3, kNumber, F, 0, 7.25, ""},  // a formula in a hidden column: no text, but a value
    {34, 0, kText, 0, 0, 0, ""},       // RSTRING is BIFF5 only; a LABEL in BIFF8
    {35, 0, kNumber, 0, 0, 9, ""},     // a code of text sections only
};

// Builds the globals substream with the tables, then one sheet. The offset handed back is where
// the sheet's BOF starts, which is what openWith needs.
std::vector<uint8_t> workbook(bool date1904, uint32_t* sheetOffset) {
  BiffBuilder b;
  b.bof(Biff::v8, Substream::globals);
  if (date1904) b.record(rec::DATEMODE, Bytes{}.u16(1));
  for (size_t i = 0; i < std::size(kCustom); ++i) {
    b.record(rec::FORMAT, body8::format(uint16_t(164 + i), kCustom[i]));
  }
  // A cell names its format by the position of the XF record, so cell format n uses kFormats[n].
  for (uint16_t format : kFormats) b.record(rec::XF, body8::xf(format));
  b.record(rec::SST, Bytes{}.u32(1).u32(1).u16(2).u8(0).str("ab"));
  b.eof();
  *sheetOffset = b.offset();
  b.bof(Biff::v8);
  // Columns 3 to 3 with width 0, which hides the column that the formula in row 33 lies in.
  b.record(rec::COLINFO, Bytes{}.u16(3).u16(3).u16(0).u16(0).u16(0).u16(0));
  // Indexed by row. The 0 at row 5 is not used, because that row is written as an RK of 1.5.
  const double numbers[] = {14.5,    2.5, 35000, 0.5,  35000.75, 0,     35000, 0.25, 1.25,
                            35000.5, 5,   -5,    0.01, 35000,    35000, 150,   50,   7};
  // Two cell formats serve two rows each, to show that the value picks the section. Under
  // "0.00;yyyy", 5 gets no flag and -5 a date; under "[>=100]hh;0.0", 150 gets a time and 50 no
  // flag.
  const uint16_t xfs[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 11, 12, 13, 14, 14, 15};
  for (uint16_t row = 0; row < 18; ++row) {
    const uint16_t xf = xfs[row];
    if (row == 5) {
      b.record(rec::RK, head(row, 0, 5).u32(rkOf(1.5)));
    } else {
      b.record(rec::NUMBER, body8::number(row, 0, xf, numbers[row]));
    }
  }
  b.record(rec::BLANK, head(18, 0, 0));
  // After the first cell's format come the second cell's format and the last column, 1.
  b.record(rec::MULBLANK, head(19, 0, 0).u16(0).u16(1));
  b.record(rec::LABEL, head(20, 0, 0).u16(3).u8(0).str("abc"));
  b.record(rec::LABELSST, body8::labelSst(21, 0, 0, 0));
  // The first byte is the value, the second tells an error (1) from a boolean (0).
  b.record(rec::BOOLERR, head(22, 0, 0).u8(1).u8(0));
  b.record(rec::BOOLERR, head(23, 0, 0).u8(0).u8(0));
  b.record(rec::BOOLERR, head(24, 0, 0).u8(0x07).u8(1));
  b.record(rec::BOOLERR, head(25, 0, 0).u8(0x2A).u8(1));
  b.record(rec::BOOLERR, head(26, 0, 0).u8(0x99).u8(1));
  b.record(rec::FORMULA, numberFormula(27, 0, 2, 35000));
  b.record(rec::FORMULA, taggedFormula(28, 0, 1, 1));
  b.record(rec::FORMULA, taggedFormula(29, 0, 2, 0x17));
  b.record(rec::FORMULA, taggedFormula(30, 0, 0, 0));
  // Holds the text of the formula before it, so it must follow directly. It is no cell of its own
  // and has no entry in kExpected.
  b.record(rec::STRING, Bytes{}.u16(2).u8(0).str("fx"));
  b.record(rec::FORMULA, taggedFormula(31, 0, 3, 0));
  // Each cell has its own format and RK: 3 under cell format 0, then 0.5 under cell format 3
  // (h:mm), which alone gets the time flag. The last column closes the record.
  b.record(rec::MULRK, head(32, 0, 0).u32(rkOf(3)).u16(3).u32(rkOf(0.5)).u16(1));
  b.record(rec::FORMULA, numberFormula(33, 3, 0, 7.25));
  b.record(rec::LABEL, head(34, 0, 0).u16(1).u8(0).str("z"));
  b.record(rec::NUMBER, body8::number(35, 0, 16, 9));
  b.eof();
  return b.bytes();
}

struct Seen {
  XlsOutRecord record;
  int32_t result;
  XlsCellValue value;
};

// Every record of the sheet, with what xlsCellValue said right after it.
std::vector<Seen> readAll(TestHost& host, uint32_t sheetOffset, int32_t* afterEnd) {
  const XlsOptions options{sizeof(XlsOptions), 0, nullptr, nullptr};
  XlsContext* ctx = host.openWith(sheetOffset, &options, nullptr);
  std::vector<Seen> seen;
  // The caller's afterEnd stays 0 here, so a failed open shows up in the test as a failed check.
  if (ctx == nullptr) return seen;
  XlsCellValue probe{};
  probe.size = sizeof probe;
  EXPECT_EQ(xlsCellValue(ctx, &probe), 1) << "before the first record";
  XlsOutRecord record{};
  // The loop ends on any nonzero result, whether end or error; a sheet cut short is caught by the
  // count of cells in the test.
  while (xlsProcess(ctx, &record) == 0) {
    Seen s{record, 0, {}};
    // The pattern makes untouched fields recognisable. The size must be set after it, since
    // xlsCellValue reads it to learn how much room there is.
    std::memset(&s.value, 0xEE, sizeof s.value);
    s.value.size = sizeof s.value;
    s.result = xlsCellValue(ctx, &s.value);
    seen.push_back(s);
  }
  *afterEnd = xlsCellValue(ctx, &probe);
  xlsTheEnd(ctx);
  return seen;
}

}  // namespace

TEST(SheetCellValue, EveryTypeWithItsDateAndTimeParts) {
  for (bool date1904 : {false, true}) {
    SCOPED_TRACE(date1904 ? "1904" : "1900");
    uint32_t sheetOffset = 0;
    TestHost host(workbook(date1904, &sheetOffset));
    int32_t afterEnd = 0;
    const std::vector<Seen> seen = readAll(host, sheetOffset, &afterEnd);
    EXPECT_EQ(afterEnd, 1);
    size_t next = 0;
    for (const Seen& s : seen) {
      if (s.record.kind != kindCell) {
        EXPECT_EQ(s.result, 1) << "kind " << s.record.kind;
        EXPECT_EQ(s.value.type, int32_t(0xEEEEEEEE)) << "nothing written";
        continue;
      }
      // Stops the test at a surplus cell, before the table is read past its end.
      ASSERT_LT(next, std::size(kExpected));
      const Expected& e = kExpected[next++];
      const XlsCellRecord& cell = s.record.payload.cell;
      SCOPED_TRACE("row " + std::to_string(e.row));
      EXPECT_EQ(cell.row, e.row + 1);
      EXPECT_EQ(cell.column, e.column + 1);
      EXPECT_EQ(s.result, 0);
      EXPECT_EQ(s.value.size, sizeof(XlsCellValue));
      EXPECT_EQ(s.value.type, e.type);
      // The 1904 flag is expected on text, blank, boolean and error cells too, not just on dates.
      EXPECT_EQ(s.value.flags, e.flags | (date1904 ? uint32_t{xlsValueDate1904} : 0u));
      EXPECT_EQ(s.value.code, e.code);
      EXPECT_EQ(s.value.number, e.number);
      EXPECT_STREQ(s.value.errorText, e.errorText);
    }
    // Catches cells missing at the end, which the loop alone would not notice.
    EXPECT_EQ(next, std::size(kExpected));
    EXPECT_EQ(host.heap.live, 0);
  }
}

// A caller's smaller struct gets only the fields that lie wholly in it; a null argument or a
// struct without room for the type is refused.
TEST(SheetCellValue, WritesOnlyWhatTheCallersStructHolds) {
  uint32_t sheetOffset = 0;
  TestHost host(workbook(false, &sheetOffset));
  XlsContext* ctx = host.openWith(sheetOffset, nullptr, nullptr);
  ASSERT_NE(ctx, nullptr);
  XlsOutRecord record{};
  do {
    ASSERT_EQ(xlsProcess(ctx, &record), 0);
  } while (record.kind != kindCell);  // A1: 14.5 under General
  struct Case {
    uint32_t size;
    int32_t result;
    bool typeWritten, flagsWritten, numberWritten, errorTextWritten;
  };
  // The sizes sit on both sides of field ends. The type ends at byte 8, so 7 is refused and 8 is
  // enough; number + 7 is one byte short of the double, which must then stay wholly unwritten. One
  // byte less than the full struct drops the whole error text rather than cutting it.
  const Case cases[] = {
      {0, -1, false, false, false, false},
      {7, -1, false, false, false, false},
      {8, 0, true, false, false, false},
      {offsetof(XlsCellValue, number) + 7, 0, true, true, false, false},
      {offsetof(XlsCellValue, errorText), 0, true, true, true, false},
      {sizeof(XlsCellValue) - 1, 0, true, true, true, false},
      {sizeof(XlsCellValue), 0, true, true, true, true},
      {sizeof(XlsCellValue) + 16, 0, true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // The extra bytes follow the struct directly, so a write past its end is seen even when the
    // caller claims 16 bytes more.
    struct {
      XlsCellValue value;
      unsigned char beyond[16];
    } given;
    std::memset(&given, 0xEE, sizeof given);
    given.value.size = c.size;
    EXPECT_EQ(xlsCellValue(ctx, &given.value), c.result);
    // The size is input only and must come back as given, also when the call is refused.
    EXPECT_EQ(given.value.size, c.size);
    // A field filled with 0xEE cannot equal the value expected for A1, so each comparison tells
    // whether that field was written.
    EXPECT_EQ(given.value.type == xlsValueNumber, c.typeWritten);
    EXPECT_EQ(given.value.flags == 0, c.flagsWritten);
    EXPECT_EQ(given.value.number == 14.5, c.numberWritten);
    EXPECT_EQ(given.value.errorText[0] == 0, c.errorTextWritten);
    for (unsigned char b : given.beyond) EXPECT_EQ(b, 0xEE);
  }
  XlsCellValue value{};
  value.size = sizeof value;
  EXPECT_EQ(xlsCellValue(nullptr, &value), -1);
  EXPECT_EQ(xlsCellValue(ctx, nullptr), -1);
  xlsTheEnd(ctx);
  EXPECT_EQ(host.heap.live, 0);
}
