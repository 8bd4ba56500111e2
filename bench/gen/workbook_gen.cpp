// The benchmark workbook generator. Every value comes from a fixed-seed generator with integer
// arithmetic only, so the same spec always gives the same bytes on every platform.
#include "workbook_gen.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "biff_builder.h"
#include "cfb_builder.h"

namespace xlsbench {

using xlstest::Biff;
using xlstest::BiffBuilder;
using xlstest::Bytes;
using xlstest::CfbBuilder;
using xlstest::Substream;
namespace rec = xlstest::rec;

namespace {

// ---- Deterministic numbers ----

struct Rng {
  uint64_t state;
  uint64_t next() {  // splitmix64
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t below(uint32_t n) { return uint32_t(next() % n); }
  int64_t between(int64_t lo, int64_t hi) {  // inclusive
    return lo + int64_t(next() % uint64_t(hi - lo + 1));
  }
};

// ---- Record ids beyond the shared list ----

constexpr uint16_t kCodepage = 0x0042, kWindow1 = 0x003D, kString8 = 0x0207, kString2 = 0x0007,
                   kRow2 = 0x0008, kFormula = 0x0006;

// ---- Fonts, formats and cell styles ----

struct FontSpec {
  const char* name;
  uint16_t height;  // twentieths of a point
  bool bold, italic, underline;
  uint16_t colour;  // palette index (0x7FFF automatic)
};
// Font records in order. The fifth record gets index 5: BIFF never uses font index 4.
constexpr std::array<FontSpec, 6> kFonts = {{
    {"Arial", 200, false, false, false, 0x7FFF},
    {"Arial", 200, true, false, false, 0x7FFF},
    {"Times New Roman", 220, false, true, false, 0x7FFF},
    {"Courier New", 180, false, false, false, 0x7FFF},
    {"Verdana", 240, false, false, false, 10},  // red
    {"Georgia", 160, false, false, true, 12},   // blue, underlined
}};
constexpr uint16_t fontIndexOf(uint8_t logical) { return logical < 4 ? logical : logical + 1; }

// Custom format texts, written as FORMAT records 164, 165, ... in this order.
constexpr std::array<std::string_view, 7> kCustomFormats = {{
    R"([Blue]#,##0.00_);[Red]\(#,##0.00\);"zero")",          // 164 sections and colours
    R"(yyyy\-mm\-dd\ hh:mm:ss)",                             // 165 date and time
    R"(0.000E+00)",                                          // 166 scientific
    R"([>=1000000]#,##0.0,,\ "M";[>=1000]#,##0.0,\ "K";0)",  // 167 conditions and scaling
    R"(#,##0.00" kg";[Red]\-#,##0.00" kg")",                 // 168 literal suffix, red negatives
    R"(0.00;\-0.00;0;"["@"]")",                              // 169 text section
    R"([Green]0.0%;[Magenta]\-0.0%)",                        // 170 percent with colours
}};

// BIFF2 formats are numbered by position: these built-in texts first, then the custom ones.
constexpr std::array<std::string_view, 10> kBiff2BuiltinFormats = {{
    "General",
    "0",
    "0.00",
    "#,##0",
    "#,##0.00",
    "$#,##0.00 ;($#,##0.00)",
    "0.00%",
    "m/d/yy",
    "h:mm:ss",
    "0.00E+00",
}};

enum Fill : uint8_t { noFill, solidYellow, grayPattern };

struct Style {
  uint8_t font;     // logical font 0..5
  uint16_t format;  // BIFF5/BIFF8 format index (built-in, or 164 + custom position)
  uint8_t format2;  // BIFF2 format position
  uint8_t halign;   // 0 general, 1 left, 2 centre, 3 right
  Fill fill;
  bool bottomBorder;
};
constexpr uint8_t kCustom2 = uint8_t(kBiff2BuiltinFormats.size());  // first BIFF2 custom position

// Logical cell styles; a sheet's cell refers to style s as XF kFirstCellXf + s.
enum StyleId : uint8_t {
  sGeneral,
  sGrouped,
  sFixed2,
  sDate,
  sPercent,
  sCurrency,
  sGrouped2,
  sTextBold,
  sTextCustom,
  sBoolean,
  sCustomColours,
  sCustomDateTime,
  sCustomScientific,
  sCustomScaled,
  sCustomUnits,
  sTime,
  sCourier,
  sCustomPercent,
  sStyleCount
};
constexpr std::array<Style, sStyleCount> kStyles = {{
    {0, 0, 0, 0, noFill, false},                    // General
    {0, 3, 3, 0, noFill, false},                    // #,##0
    {0, 2, 2, 0, noFill, false},                    // 0.00
    {0, 14, 7, 0, noFill, false},                   // m/d/yy
    {0, 10, 6, 0, noFill, false},                   // 0.00%
    {3, 7, 5, 0, noFill, false},                    // $#,##0.00 ;($#,##0.00)
    {0, 4, 4, 0, noFill, true},                     // #,##0.00 with a border
    {1, 0, 0, 1, solidYellow, false},               // bold text on yellow
    {2, 169, kCustom2 + 5, 0, grayPattern, true},   // italic text, text section, gray
    {3, 0, 0, 2, noFill, false},                    // booleans, centred
    {4, 164, kCustom2 + 0, 0, noFill, false},       // sections and colours
    {0, 165, kCustom2 + 1, 0, noFill, false},       // custom date and time
    {0, 166, kCustom2 + 2, 3, noFill, false},       // custom scientific
    {5, 167, kCustom2 + 3, 0, solidYellow, false},  // conditions and scaling
    {0, 168, kCustom2 + 4, 0, noFill, false},       // units suffix
    {0, 21, 8, 0, noFill, false},                   // h:mm:ss
    {3, 0, 0, 0, noFill, false},                    // General in Courier
    {1, 170, kCustom2 + 6, 0, grayPattern, false},  // percent with colours
}};
// BIFF5 and BIFF8: 15 style formats and the default cell format come first.
constexpr uint16_t kFirstCellXf = 16;
// BIFF2: the cell format index of attribute byte 0 holds 6 bits.
constexpr uint16_t kFirstCellXf2 = 1;

// Column widths in 1/256 of a character.
constexpr std::array<uint16_t, kColumns> kWidths = {
    {8 * 256, 12 * 256, 12 * 256, 12 * 256, 14 * 256, 10 * 256, 10 * 256, 14 * 256, 16 * 256,
     20 * 256, 20 * 256, 8 * 256, 12 * 256, 14 * 256, 16 * 256, 22 * 256}};

// ---- Shared strings ----

constexpr std::array<std::string_view, 16> kWords = {
    {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india", "juliet",
     "kilo", "lima", "mike", "november", "oscar", "papa"}};
constexpr std::array<std::string_view, 40> kCities = {
    {"Amsterdam", "Berlin",    "Cairo",    "Dublin", "Edinburgh", "Florence", "Geneva", "Helsinki",
     "Istanbul",  "Jakarta",   "Kyoto",    "Lisbon", "Madrid",    "Nairobi",  "Oslo",   "Paris",
     "Quito",     "Reykjavik", "Santiago", "Tokyo",  "Utrecht",   "Vienna",   "Warsaw", "Xiamen",
     "York",      "Zurich",    "Athens",   "Bogota", "Chicago",   "Denver",   "Essen",  "Frankfurt",
     "Glasgow",   "Hanoi",     "Lagos",    "Lima",   "Manila",    "Naples",   "Ottawa", "Prague"}};
constexpr uint32_t kItemCount = 1000;

std::string itemString(uint32_t i) {
  std::string s = "Item ";
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04u", i);
  s += digits;
  // One to four words: lengths from about 11 to 40 characters.
  const uint32_t words = 1 + (i * 7) % 4;
  for (uint32_t w = 0; w < words; ++w) {
    s += ' ';
    s += kWords[(i * 5 + w * 3) % kWords.size()];
  }
  return s;
}

// Table order: the items, then the cities.
std::vector<std::string> sharedStringTable() {
  std::vector<std::string> t;
  for (uint32_t i = 0; i < kItemCount; ++i) t.push_back(itemString(i));
  for (std::string_view c : kCities) t.emplace_back(c);
  return t;
}

// ---- Cell values ----

enum class Kind {
  rkInt,
  rkCents,
  rkDouble,
  number,
  string,
  boolean,
  error,
  formulaNumber,
  formulaString
};

struct Cell {
  Kind kind = Kind::number;
  uint8_t style = sGeneral;
  int32_t integer = 0;  // rkInt, rkCents (hundredths)
  double number = 0;    // number, rkDouble, formulaNumber (cached result); operand / 2 for formulas
  uint32_t sst = 0;     // index into the shared string table (string cells)
  std::string text;     // formulaString result
  uint8_t code = 0;     // boolean value or error code
};

Cell makeCell(Kind kind, uint8_t style, int32_t integer = 0, double number = 0) {
  Cell c;
  c.kind = kind;
  c.style = style;
  c.integer = integer;
  c.number = number;
  return c;
}

// The value an RK of hundredths stands for: the integer times the double 0.01.
double centsValue(int32_t k) { return double(k) * 0.01; }

void planRow(Rng& rng, uint32_t r, std::array<Cell, kColumns>& row) {
  // c0: the row number as an RK integer.
  row[0] = makeCell(Kind::rkInt, sGeneral, int32_t(r + 1));
  // c1-c3 (one MULRK in BIFF5/BIFF8): grouped integer, hundredths, quarters (RK double form).
  row[1] = makeCell(Kind::rkInt, sGrouped, int32_t(rng.between(-20000000, 20000000)));
  row[2] = makeCell(Kind::rkCents, sFixed2, int32_t(rng.between(-5000000, 5000000)));
  row[3] = makeCell(Kind::rkDouble, sCourier, 0, double(rng.below(40000)) / 4.0);
  // c4: decimals under General, with some very large and very small magnitudes.
  {
    Cell c = makeCell(Kind::number, sGeneral);
    switch (r % 7) {
      case 0:
        c.number = double(rng.between(1000, 9999)) * 1e12 / 7.0;
        break;
      case 1:
        c.number = double(rng.between(1, 999)) / 1e7;
        break;
      default:
        c.number = double(rng.between(-100000000, 100000000)) / 1000.0;
    }
    row[4] = c;
  }
  // c5: a date (some with a time of day).
  row[5] = makeCell(
      Kind::number, sDate, 0,
      double(rng.between(20000, 50000)) + (r % 3 == 0 ? double(rng.below(86400)) / 86400.0 : 0));
  // c6: a percentage; c7: currency; c8: a grouped number with two decimals.
  row[6] = makeCell(Kind::number, sPercent, 0, double(rng.between(-10000, 10000)) / 10000.0);
  row[7] = makeCell(Kind::number, sCurrency, 0, double(rng.between(-100000000, 100000000)) / 100.0);
  row[8] = makeCell(Kind::number, sGrouped2, 0, double(rng.between(0, 10000000000)) / 100.0);
  // c9: one of 1000 items; c10: one of 40 cities under a format with a text section.
  row[9] = makeCell(Kind::string, sTextBold);
  row[9].sst = rng.below(kItemCount);
  row[10] = makeCell(Kind::string, sTextCustom);
  row[10].sst = kItemCount + rng.below(uint32_t(kCities.size()));
  // c11: a boolean, now and then an error.
  if (r % 97 == 96) {
    row[11] = makeCell(Kind::error, sBoolean);
    row[11].code = 0x07;  // #DIV/0!
  } else {
    row[11] = makeCell(Kind::boolean, sBoolean);
    row[11].code = uint8_t(rng.below(2));
  }
  // c12: a formula with a number result (operand × 2); c13: a formula with a string result.
  row[12] = makeCell(Kind::formulaNumber, sFixed2, 0, double(rng.below(1000000)) / 8.0);
  row[13] = makeCell(Kind::formulaString, sGeneral);
  row[13].text = "ref-" + std::to_string(rng.below(100000));
  // c14: sections and colours, or a units suffix; zero now and then.
  {
    Cell c = makeCell(Kind::number, r % 2 == 0 ? sCustomColours : sCustomUnits);
    c.number = r % 11 == 0 ? 0.0 : double(rng.between(-10000000, 10000000)) / 100.0;
    row[14] = c;
  }
  // c15: custom date and time, scientific, conditions with scaling, percent with colours, time.
  {
    Cell c = makeCell(Kind::number, sGeneral);
    switch (r % 5) {
      case 0:
        c.style = sCustomDateTime;
        c.number = double(rng.between(30000, 45000)) + double(rng.below(86400)) / 86400.0;
        break;
      case 1:
        c.style = sCustomScientific;
        c.number =
            double(rng.between(-999999, 999999)) * std::pow(10.0, double(rng.between(-30, 30)));
        break;
      case 2:
        c.style = sCustomScaled;
        c.number = double(rng.between(0, 50000000));
        break;
      case 3:
        c.style = sCustomPercent;
        c.number = double(rng.between(-5000, 5000)) / 1000.0;
        break;
      default:
        c.style = sTime;
        c.number = double(rng.below(86400)) / 86400.0;
    }
    row[15] = c;
  }
}

double cellNumber(const Cell& c) {
  switch (c.kind) {
    case Kind::rkInt:
      return double(c.integer);
    case Kind::rkCents:
      return centsValue(c.integer);
    default:
      return c.number;
  }
}

uint32_t rkOf(const Cell& c) {
  switch (c.kind) {
    case Kind::rkInt:
      return (uint32_t(c.integer) << 2) | 2u;
    case Kind::rkCents:
      return (uint32_t(c.integer) << 2) | 3u;
    default: {  // a double whose low 32 bits are zero
      uint64_t bits;
      std::memcpy(&bits, &c.number, 8);
      return uint32_t(bits >> 32) & ~3u;
    }
  }
}

// ---- Formula token streams (constant expressions whose value is the cached result) ----

Bytes numberFormulaTokens(double operand) {
  return Bytes().u8(0x1F).f64(operand).u8(0x1E).u16(2).u8(0x05);  // ptgNum ptgInt ptgMul
}
Bytes stringFormulaTokens(const std::string& text, bool biff8) {
  // "ref-" & "digits": ptgStr ptgStr ptgConcat.
  Bytes b;
  const std::string head = text.substr(0, 4), tail = text.substr(4);
  for (const std::string& part : {head, tail}) {
    b.u8(0x17).u8(uint8_t(part.size()));
    if (biff8) b.u8(0);
    b.str(part);
  }
  return b.u8(0x08);
}
Bytes stringResult() { return Bytes().u8(0).fill(5).u16(0xFFFF); }

// ---- Shared string table records ----

// SST and CONTINUE records as a real writer splits them: at most 8224 data bytes per record; a
// string whose header and first character fit is split, its rest continuing after an option byte.
void writeSst(BiffBuilder& b, const std::vector<std::string>& strings, uint32_t uses) {
  constexpr size_t kLimit = 8224;
  std::vector<Bytes> records(1);
  records[0].u32(uses).u32(uint32_t(strings.size()));
  for (const std::string& s : strings) {
    Bytes* cur = &records.back();
    if (kLimit - cur->size() < 4) {
      records.emplace_back();
      cur = &records.back();
    }
    cur->u16(uint16_t(s.size())).u8(0);
    size_t done = 0;
    while (done < s.size()) {
      const size_t room = kLimit - cur->size();
      const size_t take = std::min(room, s.size() - done);
      cur->str(std::string_view(s).substr(done, take));
      done += take;
      if (done < s.size()) {
        records.emplace_back();
        cur = &records.back();
        cur->u8(0);  // the continued part is 8-bit too
      }
    }
  }
  b.record(rec::SST, records[0]);
  for (size_t i = 1; i < records.size(); ++i) b.record(rec::CONTINUE, records[i]);
}

// ---- Globals and sheet prologue records ----

Bytes font8(const FontSpec& f, bool biff8) {
  Bytes b;
  b.u16(f.height).u16(uint16_t((f.italic ? 2 : 0) | (f.bold ? 1 : 0))).u16(f.colour);
  b.u16(f.bold ? 700 : 400).u16(0).u8(f.underline ? 1 : 0).u8(2 /* swiss */).u8(0).u8(0);
  const std::string_view name(f.name);
  b.u8(uint8_t(name.size()));
  if (biff8) {
    b.u8(1);  // 16-bit characters
    for (char ch : name) b.u16(uint8_t(ch));
  } else {
    b.str(name);
  }
  return b;
}
Bytes font2(const FontSpec& f) {
  const std::string_view name(f.name);
  uint16_t flags = uint16_t((f.bold ? 1 : 0) | (f.italic ? 2 : 0) | (f.underline ? 4 : 0));
  return Bytes().u16(f.height).u16(flags).u8(uint8_t(name.size())).str(name);
}

// BIFF8 XF: 20 bytes. `style` true for the 15 style formats.
Bytes xf8(const Style& s, bool styleXf) {
  Bytes b;
  b.u16(fontIndexOf(s.font)).u16(s.format);
  b.u16(styleXf ? 0xFFF5 : 0x0001);
  b.u8(uint8_t(s.halign | 0x20 /* bottom */)).u8(0).u8(0).u8(styleXf ? 0 : 0xF8);
  const uint16_t bottomStyle = s.bottomBorder ? 1 : 0;
  b.u16(uint16_t(bottomStyle << 12));
  b.u16(0);                                            // left and right colours
  uint32_t colours = s.bottomBorder ? (8u << 7) : 0u;  // bottom border colour black
  uint32_t pattern = s.fill == solidYellow ? 1u : s.fill == grayPattern ? 4u : 0u;
  colours |= pattern << 26;
  b.u32(colours);
  uint16_t fore = s.fill == solidYellow ? 13 : s.fill == grayPattern ? 23 : 64;
  uint16_t back = s.fill == grayPattern ? 9 : 65;
  b.u16(uint16_t(fore | back << 7));
  return b;
}
// BIFF5 XF: 16 bytes.
Bytes xf5(const Style& s, bool styleXf) {
  Bytes b;
  b.u16(fontIndexOf(s.font)).u16(s.format).u16(styleXf ? 0xFFF5 : 0x0001);
  b.u8(uint8_t(s.halign | 0x20)).u8(styleXf ? 0 : 0xF8);
  const uint32_t pattern = s.fill == solidYellow ? 1u : s.fill == grayPattern ? 4u : 0u;
  const uint32_t fore = s.fill == solidYellow ? 13 : s.fill == grayPattern ? 23 : 64;
  const uint32_t back = s.fill == grayPattern ? 9 : 65;
  const uint32_t bottom = s.bottomBorder ? 1u : 0u;
  b.u32(fore | back << 7 | pattern << 16 | bottom << 22 | (bottom ? 8u : 0u) << 25);
  b.u32(0);
  return b;
}
// BIFF2 XF: font, reserved, format (bits 0-5), alignment and borders.
Bytes xf2(const Style& s) {
  const uint8_t font = s.font < 4 ? s.font : 0;
  return Bytes().u8(font).u8(0).u8(s.format2).u8(
      uint8_t(s.halign | (s.bottomBorder ? 0x40 : 0) | (s.fill != noFill ? 0x80 : 0)));
}
// BIFF2 cell attribute bytes of a style.
Bytes attrs2(uint8_t style) {
  const Style& s = kStyles[style];
  const uint8_t font = s.font < 4 ? s.font : 0;
  return Bytes()
      .u8(uint8_t(kFirstCellXf2 + style))
      .u8(uint8_t(s.format2 | font << 6))
      .u8(uint8_t(s.halign | (s.bottomBorder ? 0x40 : 0) | (s.fill != noFill ? 0x80 : 0)));
}

void globals(BiffBuilder& b, Generation g, uint32_t* boundsheetPatch,
             const std::vector<std::string>& sst, uint32_t sstUses) {
  const bool biff8 = g == Generation::biff8;
  b.bof(biff8 ? Biff::v8 : Biff::v5, Substream::globals);
  b.record(kCodepage, Bytes().u16(biff8 ? 1200 : 1252));
  b.record(kWindow1,
           Bytes().u16(0).u16(0).u16(0x4000).u16(0x2000).u16(0x38).u16(0).u16(0).u16(1).u16(600));
  b.record(rec::DATEMODE, Bytes().u16(0));
  for (const FontSpec& f : kFonts) b.record(rec::FONT, font8(f, biff8));
  for (size_t i = 0; i < kCustomFormats.size(); ++i) {
    const std::string_view t = kCustomFormats[i];
    Bytes body;
    body.u16(uint16_t(164 + i));
    if (biff8) {
      body.u16(uint16_t(t.size())).u8(0);
    } else {
      body.u8(uint8_t(t.size()));
    }
    body.str(t);
    b.record(rec::FORMAT, body);
  }
  const Style base{0, 0, 0, 0, noFill, false};
  for (int i = 0; i < 15; ++i) b.record(rec::XF, biff8 ? xf8(base, true) : xf5(base, true));
  b.record(rec::XF, biff8 ? xf8(base, false) : xf5(base, false));  // 15: default cell format
  for (const Style& s : kStyles) b.record(rec::XF, biff8 ? xf8(s, false) : xf5(s, false));
  // STYLE "Normal" for readers that look for it.
  b.record(0x0293, Bytes().u16(0x8000).u8(0).u8(0xFF));
  *boundsheetPatch = b.offset() + 4;
  Bytes sheet;
  sheet.u32(0).u8(0).u8(0).u8(6);
  if (biff8) sheet.u8(0);
  sheet.str("Bench");
  b.record(rec::BOUNDSHEET, sheet);
  if (biff8) {
    writeSst(b, sst, sstUses);
    // EXTSST: 8 strings per bucket; offsets are not needed by readers that scan the table.
    b.record(rec::EXTSST, Bytes().u16(8));
  }
  b.eof();
}

void sheetPrologue(BiffBuilder& b, Generation g, uint32_t rows) {
  switch (g) {
    case Generation::biff8:
      b.bof(Biff::v8, Substream::worksheet);
      b.record(rec::DEFAULTROWHEIGHT, Bytes().u16(0).u16(255));
      b.record(rec::DEFCOLWIDTH, Bytes().u16(8));
      for (uint16_t c = 0; c < kColumns; ++c) {
        b.record(rec::COLINFO, Bytes().u16(c).u16(c).u16(kWidths[c]).u16(15).u16(0).u16(0));
      }
      b.record(rec::DIMENSIONS, Bytes().u32(0).u32(rows).u16(0).u16(kColumns).u16(0));
      break;
    case Generation::biff5:
      b.bof(Biff::v5, Substream::worksheet);
      b.record(rec::DEFAULTROWHEIGHT, Bytes().u16(0).u16(255));
      b.record(rec::DEFCOLWIDTH, Bytes().u16(8));
      for (uint16_t c = 0; c < kColumns; ++c) {
        b.record(rec::COLINFO, Bytes().u16(c).u16(c).u16(kWidths[c]).u16(15).u16(0).u16(0));
      }
      b.record(rec::DIMENSIONS, Bytes().u16(0).u16(uint16_t(rows)).u16(0).u16(kColumns).u16(0));
      break;
    case Generation::biff2:
      b.bof(Biff::v2, Substream::worksheet);
      b.record(kCodepage, Bytes().u16(1252));
      b.record(rec::DEFAULTROWHEIGHT2, Bytes().u16(255));
      for (size_t i = 0; i < 4; ++i) b.record(rec::FONT2, font2(kFonts[i]));  // fonts 0 to 3
      for (std::string_view t : kBiff2BuiltinFormats) {
        b.record(rec::FORMAT2, Bytes().u8(uint8_t(t.size())).str(t));
      }
      for (std::string_view t : kCustomFormats) {
        b.record(rec::FORMAT2, Bytes().u8(uint8_t(t.size())).str(t));
      }
      b.record(rec::XF2, xf2(Style{0, 0, 0, 0, noFill, false}));  // 0: default
      for (const Style& s : kStyles) b.record(rec::XF2, xf2(s));
      b.record(rec::DEFCOLWIDTH, Bytes().u16(8));
      for (uint8_t c = 0; c < kColumns; ++c) {
        b.record(rec::COLWIDTH, Bytes().u8(c).u8(c).u16(kWidths[c]));
      }
      b.record(rec::DIMENSIONS2, Bytes().u16(0).u16(uint16_t(rows)).u16(0).u16(kColumns));
      break;
  }
}

uint16_t rowHeight(uint32_t r) { return r % 50 == 49 ? 400 : 255; }

void rowRecord(BiffBuilder& b, Generation g, uint32_t r) {
  const uint16_t h = rowHeight(r);
  if (g == Generation::biff2) {
    b.record(kRow2, Bytes().u16(uint16_t(r)).u16(0).u16(kColumns).u16(h).u16(0).u8(0).u16(0));
  } else {
    b.record(rec::ROW, Bytes()
                           .u16(uint16_t(r))
                           .u16(0)
                           .u16(kColumns)
                           .u16(h)
                           .u16(0)
                           .u16(0)
                           .u32(0x100u | (h != 255 ? 0x40u : 0u)));
  }
}

void cellRecords(BiffBuilder& b, Generation g, uint32_t r, const std::array<Cell, kColumns>& row,
                 const std::vector<std::string>& sst) {
  const auto rw = uint16_t(r);
  if (g == Generation::biff2) {
    for (uint16_t c = 0; c < kColumns; ++c) {
      const Cell& cell = row[c];
      Bytes head = Bytes().u16(rw).u16(c).raw(attrs2(cell.style).v);
      switch (cell.kind) {
        case Kind::rkInt:
        case Kind::rkCents:
        case Kind::rkDouble:
        case Kind::number: {
          const double v = cellNumber(cell);
          if (cell.kind == Kind::rkInt && cell.integer >= 0 && cell.integer <= 65535) {
            b.record(rec::INTEGER, head.u16(uint16_t(cell.integer)));
          } else {
            b.record(rec::NUMBER2, head.f64(v));
          }
          break;
        }
        case Kind::string:
          b.record(rec::LABEL2, head.u8(uint8_t(sst[cell.sst].size())).str(sst[cell.sst]));
          break;
        case Kind::boolean:
        case Kind::error:
          b.record(rec::BOOLERR2, head.u8(cell.code).u8(cell.kind == Kind::error ? 1 : 0));
          break;
        case Kind::formulaNumber: {
          const Bytes t = numberFormulaTokens(cell.number);
          b.record(kFormula, head.f64(cell.number * 2).u8(0).u8(uint8_t(t.size())).raw(t.v));
          break;
        }
        case Kind::formulaString: {
          const Bytes t = stringFormulaTokens(cell.text, false);
          b.record(kFormula, head.raw(stringResult().v).u8(0).u8(uint8_t(t.size())).raw(t.v));
          b.record(kString2, Bytes().u8(uint8_t(cell.text.size())).str(cell.text));
          break;
        }
      }
    }
    return;
  }
  const bool biff8 = g == Generation::biff8;
  auto xf = [](const Cell& cell) { return uint16_t(kFirstCellXf + cell.style); };
  for (uint16_t c = 0; c < kColumns; ++c) {
    const Cell& cell = row[c];
    if (c == 1) {  // c1-c3: one MULRK
      Bytes m = Bytes().u16(rw).u16(1);
      for (uint16_t k = 1; k <= 3; ++k) m.u16(xf(row[k])).u32(rkOf(row[k]));
      b.record(rec::MULRK, m.u16(3));
      c = 3;
      continue;
    }
    Bytes head = Bytes().u16(rw).u16(c).u16(xf(cell));
    switch (cell.kind) {
      case Kind::rkInt:
      case Kind::rkCents:
      case Kind::rkDouble:
        b.record(rec::RK, head.u32(rkOf(cell)));
        break;
      case Kind::number:
        b.record(rec::NUMBER, head.f64(cell.number));
        break;
      case Kind::string:
        if (biff8) {
          b.record(rec::LABELSST, head.u32(cell.sst));
        } else {
          const std::string& s = sst[cell.sst];
          b.record(rec::LABEL, head.u16(uint16_t(s.size())).str(s));
        }
        break;
      case Kind::boolean:
      case Kind::error:
        b.record(rec::BOOLERR, head.u8(cell.code).u8(cell.kind == Kind::error ? 1 : 0));
        break;
      case Kind::formulaNumber: {
        const Bytes t = numberFormulaTokens(cell.number);
        b.record(kFormula,
                 head.f64(cell.number * 2).u16(0).u32(0).u16(uint16_t(t.size())).raw(t.v));
        break;
      }
      case Kind::formulaString: {
        const Bytes t = stringFormulaTokens(cell.text, biff8);
        b.record(kFormula,
                 head.raw(stringResult().v).u16(0).u32(0).u16(uint16_t(t.size())).raw(t.v));
        Bytes s = Bytes().u16(uint16_t(cell.text.size()));
        if (biff8) s.u8(0);
        b.record(kString8, s.str(cell.text));
        break;
      }
    }
  }
}

void window2(BiffBuilder& b, Generation g) {
  switch (g) {
    case Generation::biff8:
      b.record(rec::WINDOW2, Bytes().u16(0x06B6).u16(0).u16(0).u16(64).u16(0).u16(0).u16(0).u32(0));
      break;
    case Generation::biff5:
      b.record(rec::WINDOW2, Bytes().u16(0x06B6).u16(0).u16(0).u32(0));
      break;
    case Generation::biff2:
      b.record(rec::WINDOW2_2, Bytes().u8(0).u8(1).u8(1).u8(0).u8(1).u16(0).u16(0).u8(1).u32(0));
      break;
  }
}

}  // namespace

const char* generationName(Generation g) {
  switch (g) {
    case Generation::biff2:
      return "biff2";
    case Generation::biff5:
      return "biff5";
    case Generation::biff8:
      return "biff8";
  }
  return "?";
}

std::string workbookFileName(Generation g, uint32_t rows) {
  return std::string("bench-") + generationName(g) + "-" + std::to_string(rows) + ".xls";
}

Workbook generateWorkbook(const WorkbookSpec& spec) {
  const Generation g = spec.generation;
  const uint32_t limit = g == Generation::biff8 ? kMaxRows : kMaxRowsBiff2To7;
  const uint32_t rows = std::min(std::max(spec.rows, 1u), limit);
  const std::vector<std::string> sst = sharedStringTable();

  Workbook wb;
  wb.rows = rows;
  wb.cells = uint64_t(rows) * kColumns;
  BiffBuilder b;
  uint32_t boundsheetPatch = 0;
  if (g != Generation::biff2) {
    globals(b, g, &boundsheetPatch, sst, rows * 2);
    wb.sharedStrings = g == Generation::biff8 ? uint32_t(sst.size()) : 0;
  }
  wb.sheetOffset = b.offset();
  sheetPrologue(b, g, rows);

  Rng rng{spec.seed};
  std::array<Cell, kColumns> row;
  // Rows in blocks of 32: the block's ROW records, then its cells.
  for (uint32_t block = 0; block < rows; block += 32) {
    const uint32_t end = std::min(rows, block + 32);
    for (uint32_t r = block; r < end; ++r) rowRecord(b, g, r);
    for (uint32_t r = block; r < end; ++r) {
      planRow(rng, r, row);
      cellRecords(b, g, r, row, sst);
    }
  }
  window2(b, g);
  b.eof();

  wb.stream = b.bytes();
  if (g != Generation::biff2) {
    const uint32_t at = boundsheetPatch;
    for (int i = 0; i < 4; ++i) wb.stream[at + i] = uint8_t(wb.sheetOffset >> (8 * i));
    wb.file = CfbBuilder{}.stream(g == Generation::biff8 ? "Workbook" : "Book", wb.stream).bytes();
  } else {
    wb.file = wb.stream;
  }
  return wb;
}

std::vector<uint8_t> sharedStringWorkbook(uint32_t count, uint32_t* sheetOffset) {
  std::vector<std::string> strings;
  strings.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    strings.push_back(itemString(i % 10000) + (i >= 10000 ? " #" + std::to_string(i / 10000) : ""));
  }
  BiffBuilder b;
  b.bof(Biff::v8, Substream::globals);
  writeSst(b, strings, count);
  b.eof();
  *sheetOffset = b.offset();
  b.bof(Biff::v8, Substream::worksheet);
  b.record(rec::NUMBER, Bytes().u16(0).u16(0).u16(0).f64(1.0));
  b.eof();
  return b.bytes();
}

}  // namespace xlsbench
